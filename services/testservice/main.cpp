#include "echo_service.h"
#include "framework/qvx_service_impl.h"

int main(int argc, char** argv) {
    qvx_service::install_pending_signal_handlers();
    echoservice::echo_service service;
    return qvx_service::run_service_program(service, argc, argv);
}
