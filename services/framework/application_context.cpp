#include "framework/application_context.h"

namespace qvx_service {

application_context& application_context::instance() {
    static application_context context;
    return context;
}

const configuration& get_configuration() {
    const configuration* config = application_context::instance().config;
    if (config == nullptr) throw exception("Configuration is not loaded.");
    return *config;
}

}  // namespace qvx_service
