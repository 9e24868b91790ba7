// childproc: the Node-API add-on that stops a console process with a Ctrl+C and a wait, and sets a
// named event that another process made and waits on.
#include <node_api.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/process/process.h"
#include "platform/sync/named_event.h"
#include "uv_errors.h"

namespace childproc {
namespace {

// One safeTerminate call, from its queuing on the JavaScript thread to the end of its completion.
struct TerminateRequest {
    std::int32_t pid = 0;
    std::int32_t timeout = 0;  // milliseconds; handed to the wait as unsigned (-1: without limit)
    napi_ref callback = nullptr;
    napi_async_work work = nullptr;
    bool succeeded = false;
    std::uint32_t lastError = 0;  // Windows code
};

// Windows code of the terminate step, 0 on success.
std::uint32_t terminateByCtrlC(std::int32_t pid, std::int32_t timeout) {
    auto done = platform::process::interrupt(pid, static_cast<std::uint32_t>(timeout));
    return done ? 0 : windows_code_of(done.err());
}

// Windows code of the event step, 0 on success. The event is opened, never made.
std::uint32_t signalNamedEvent(const std::string& name) {
    auto event = platform::sync::named_event::open_existing(name);
    if (!event) return windows_code_of(event.err());
    if (!event->set()) return windows_code_of(platform::last_posix_error());
    return 0;
}

// The error object for a Windows code: code and message the libuv name, errno its number.
napi_value make_error(napi_env env, std::uint32_t windows_code) {
    const uv_error e = translateSysError(windows_code);
    napi_value code = nullptr, message = nullptr, error = nullptr, number = nullptr;
    napi_create_string_utf8(env, e.name, NAPI_AUTO_LENGTH, &code);
    napi_create_string_utf8(env, e.name, NAPI_AUTO_LENGTH, &message);
    napi_create_error(env, code, message, &error);
    napi_create_int32(env, e.code, &number);
    napi_set_named_property(env, error, "errno", number);
    return error;
}

// The host's test for a number that holds a signed 32-bit integer (-0 does not).
bool int32_value(napi_env env, napi_value v, std::int32_t* out) {
    napi_valuetype type = napi_undefined;
    if (napi_typeof(env, v, &type) != napi_ok || type != napi_number) return false;
    double d = 0;
    if (napi_get_value_double(env, v, &d) != napi_ok) return false;
    if (!(d >= INT32_MIN && d <= INT32_MAX) || d != std::trunc(d) || (d == 0 && std::signbit(d))) return false;
    *out = static_cast<std::int32_t>(d);
    return true;
}

napi_value type_error(napi_env env, const char* message) {
    napi_throw_type_error(env, nullptr, message);
    return nullptr;
}

void terminateWork(napi_env, void* data) {
    auto* r = static_cast<TerminateRequest*>(data);
    r->lastError = terminateByCtrlC(r->pid, r->timeout);
    r->succeeded = r->lastError == 0;
}

void terminateDone(napi_env env, napi_status, void* data) {
    std::unique_ptr<TerminateRequest> r(static_cast<TerminateRequest*>(data));
    napi_value argument = nullptr, callback = nullptr, global = nullptr;
    if (r->succeeded)
        napi_get_null(env, &argument);
    else
        argument = make_error(env, r->lastError);
    napi_get_reference_value(env, r->callback, &callback);
    napi_get_global(env, &global);
    if (callback && napi_call_function(env, global, callback, 1, &argument, nullptr) == napi_pending_exception) {
        napi_value thrown = nullptr;
        napi_get_and_clear_last_exception(env, &thrown);
        napi_fatal_exception(env, thrown);
    }
    napi_delete_reference(env, r->callback);
    napi_delete_async_work(env, r->work);
}

// Queues the request; it is owned by its completion from then on.
bool queueTerminate(napi_env env, std::int32_t pid, std::int32_t timeout, napi_value callback) {
    auto r = std::make_unique<TerminateRequest>();
    r->pid = pid;
    r->timeout = timeout;
    napi_value name = nullptr;
    napi_create_string_utf8(env, "childproc.safeTerminate", NAPI_AUTO_LENGTH, &name);
    if (napi_create_reference(env, callback, 1, &r->callback) != napi_ok) return false;
    if (napi_create_async_work(env, nullptr, name, terminateWork, terminateDone, r.get(), &r->work) != napi_ok ||
        napi_queue_async_work(env, r->work) != napi_ok) {
        if (r->work) napi_delete_async_work(env, r->work);
        napi_delete_reference(env, r->callback);
        return false;
    }
    r.release();
    return true;
}

napi_value safeTerminate(napi_env env, napi_callback_info info) {
    std::size_t argc = 3;
    napi_value argv[3] = {};
    napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
    std::int32_t pid = 0, timeout = 0;
    if (argc < 1) return type_error(env, "pid required");
    if (!int32_value(env, argv[0], &pid)) return type_error(env, "pid must be an integer");
    if (argc < 2) return type_error(env, "timeout is required");
    if (!int32_value(env, argv[1], &timeout)) return type_error(env, "timeout must be an integer");
    // Checked before queuing: calling a non-function at completion would end the host.
    napi_valuetype type = napi_undefined;
    if (argc < 3 || napi_typeof(env, argv[2], &type) != napi_ok || type != napi_function)
        return type_error(env, "callback must be a function");
    if (!queueTerminate(env, pid, timeout, argv[2])) napi_throw_error(env, nullptr, "safeTerminate could not queue");
    return nullptr;
}

napi_value setTerminateEvent(napi_env env, napi_callback_info info) {
    std::size_t argc = 1;
    napi_value name = nullptr;
    napi_get_cb_info(env, info, &argc, &name, nullptr, nullptr);
    if (argc < 1) return type_error(env, "event name required");
    napi_valuetype type = napi_undefined;
    if (napi_typeof(env, name, &type) != napi_ok || type != napi_string)
        return type_error(env, "event name must be a string");
    std::size_t length = 0;
    napi_get_value_string_utf8(env, name, nullptr, 0, &length);
    std::string text(length + 1, '\0');
    napi_get_value_string_utf8(env, name, text.data(), text.size(), &length);
    text.resize(length);
    if (const std::uint32_t failure = signalNamedEvent(text)) napi_throw(env, make_error(env, failure));
    return nullptr;
}

napi_value initModule(napi_env env, napi_value exports) {
    const struct {
        const char* name;
        napi_callback fn;
    } functions[] = {{"safeTerminate", safeTerminate}, {"setTerminateEvent", setTerminateEvent}};
    for (const auto& f : functions) {
        napi_value fn = nullptr;
        if (napi_create_function(env, f.name, NAPI_AUTO_LENGTH, f.fn, nullptr, &fn) != napi_ok) return nullptr;
        if (napi_set_named_property(env, exports, f.name, fn) != napi_ok) return nullptr;
    }
    return exports;
}

}  // namespace
}  // namespace childproc

NAPI_MODULE(childproc, childproc::initModule)
