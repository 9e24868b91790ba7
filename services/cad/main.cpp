#include "cad_conversion_service.h"
#include "framework/qvx_service_impl.h"

int main(int argc, char** argv) {
    cadrender::cad_conversion_service service;
    // Every outcome of the run has been reported by the time start returns; a failed start ends
    // the process with a non-zero status.
    return qvx_service::run_service_program(service, argc, argv);
}
