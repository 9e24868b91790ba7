#include "framework/qvx_service_impl.h"
#include "raster_conversion_service.h"

int main(int argc, char** argv) {
    qvx_service::install_pending_signal_handlers();
    pixelpress::raster_conversion_service service;
    // A failed start-up exits non-zero.
    return qvx_service::run_service_program(service, argc, argv);
}
