/*
 * Answers JSON requests about DGN designs: the service version, the number of models, and
 * conversion to SVG, PNG or PDF. handle_request picks a handler by route, and the handler checks
 * the whole request before it calls the library. Library work runs inside guarded, which turns
 * exceptions into replies and log lines. A conversion also gets a deadline, whose thread raises
 * the cancel flag handed to the library, and its bytes reach the destination through a staged
 * file. Routes other than info are refused until initialize has succeeded.
 */
#include "cad_conversion_service.h"

#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>

#include "cad_errors.h"
#include "cadkit/rx_init.h"
#include "dgn/dgn.h"
#include "framework/application_context.h"
#include "framework/path_checks.h"
#include "platform/fs/staged_file.h"

namespace cadrender {
namespace {

using qvx_service::request_handler_result;

// The largest "processingTimeout" whose milliseconds still fit an int.
constexpr int max_processing_timeout = INT_MAX / 1000;

// The V7 reader's module, which the DGN library asks for when a file is no V8 design.
constexpr const char* dgn_v7_module = "DU_Raz7OD";

// Opens the quote around the key but leaves closing it to the ending, so each ending starts with
// an apostrophe: "' is required" gives "Parameter 'processingTimeout' is required".
std::string parameter_message(const char* key, const std::string& ending) {
    return std::string("Parameter '") + key + ending;
}

// The request's {"data":{...}} object, or the error to answer.
const rapidjson::Value* request_data(rapidjson::Document& request, const std::string& body,
                                     request_handler_result& error) {
    // The returned pointer leads into the caller's document, which must outlive every use of it.
    // The error is filled in just when null is returned.
    request.Parse(body.data(), body.size());
    // A valid array or number is refused here too, since FindMember may be called only on an
    // object.
    if (request.HasParseError() || !request.IsObject()) {
        error = qvx_service::invalid_json_error();
        return nullptr;
    }
    const auto data = request.FindMember("data");
    if (data == request.MemberEnd()) {
        error = qvx_service::parameter_missing_error("data");
        return nullptr;
    }
    if (!data->value.IsObject()) {
        error = qvx_service::parameter_type_error("data");
        return nullptr;
    }
    return &data->value;
}

// "src": a string naming an absolute path that leads to a regular file (a folder, FIFO or device
// would hold or fail the read).
std::optional<request_handler_result> check_source(const rapidjson::Value& data, std::string& src) {
    const auto it = data.FindMember("src");
    if (it == data.MemberEnd()) return qvx_service::parameter_missing_error("src");
    if (!it->value.IsString()) return qvx_service::parameter_type_error("src");
    src = it->value.GetString();
    // A filled optional is a refusal and is passed on as it is; an empty one lets the checks
    // continue.
    if (auto error = qvx_service::check_absolute_path(src, "src")) return error;
    // stat follows symbolic links, so a link to a regular file passes. A missing path, a folder
    // and a path that can't be examined all get the same reply.
    struct stat st {};
    if (src.empty() || ::stat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return qvx_service::source_file_not_found_error();
    return std::nullopt;
}

// Sets the flag when the budget has passed, unless the conversion ended first.
class deadline {
public:
    explicit deadline(int budget_ms)
        : thread_([this, budget_ms] {
              std::unique_lock lock(mutex_);
              // Returns the value of done_, so false means the budget ran out first. The predicate
              // also covers a conversion that ended before this wait began, and spurious wakeups.
              if (!ended_.wait_for(lock, std::chrono::milliseconds(budget_ms), [this] { return done_; }))
                  expired.store(true, std::memory_order_release);
          }) {}
    ~deadline() {
        {
            // Setting done_ under the mutex keeps the change from falling between the thread's
            // check and its wait. A wakeup lost there would hold the join until the whole budget
            // had passed.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        // Wakes the thread at once, so a conversion that ends early doesn't sit out the rest of
        // its budget.
        ended_.notify_all();
        thread_.join();
    }
    // The library gets this flag's address, so the deadline must outlive the conversion. Once set,
    // it stays set.
    std::atomic<bool> expired{false};

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    // Declared last because members are built in order of declaration: the thread uses the mutex,
    // the condition, done_ and the flag as soon as it starts.
    std::thread thread_;
};

// What the library said of the design, to the task log.
void log_conversion(const dgn::ConversionResult& result, qvx_service::logger::task_logger& task) {
    for (const std::string& w : result.warnings) task.log_message(30, w);
    if (result.partial) {
        // Joins the names with commas, so A and B become "A, B". A partial result that names no
        // stream is logged as having left out "records".
        std::string streams;
        for (const std::string& s : result.streamsLeftOut) streams += (streams.empty() ? "" : ", ") + s;
        task.log_message(30, "The design was read in part; left out: " + (streams.empty() ? "records" : streams));
    }
}

// The library's failures as replies; nothing thrown past here.
template <class F>
request_handler_result guarded(qvx_service::logger::task_logger& task, const deadline* limit, F&& work) {
    // Handlers are tried in order. std::bad_alloc is a std::exception, so its handler must stay
    // above that one, or running out of memory would be answered as invalid input.
    try {
        return work();
    } catch (const dgn::ModelIndexError& e) {
        task.log_message(40, e.description().toUtf8());
        return qvx_service::parameter_value_error("pageNumber");
    } catch (const OdError& e) {
        // The error code alone doesn't identify the V7 case, so the text must name the reader
        // module as well. Other errors with that code keep the library's own wording, in the log
        // and in the reply.
        std::string text = e.description().toUtf8();
        // A file that is no compound file goes to the V7 reader, which this service does not have.
        if (e.code() == eFileNotFound && text.find(dgn_v7_module) != std::string::npos)
            text = "not a V8 design, and V7 designs need the reader module " + std::string(dgn_v7_module) +
                   ", which is missing";
        task.log_message(50, "DGN error " + std::to_string(int(e.code())) + ": " + text);
        return dgn_error(int(e.code()), text);
    } catch (const OdEdCancel&) {
        // A null limit means the caller set no budget. The log tells expiry from other
        // cancellations, but the reply is the timeout error in both cases.
        task.log_message(50,
                         limit && limit->expired ? "The conversion ran past its time" : "The conversion was cancelled");
        return timeout_error();
    } catch (const std::bad_alloc&) {
        task.log_message(50, "The conversion ran out of memory");
        return dgn_error(int(eOutOfMemory), "Out of memory");
    } catch (const std::exception& e) {
        task.log_message(50, std::string("The conversion failed: ") + e.what());
        return dgn_error(int(eInvalidInput), e.what());
    }
}

bool write_file(const std::string& dest, const std::string& bytes, qvx_service::logger::task_logger& task) {
    // The folders of "dest" are made as needed.
    std::error_code ec;
    // Taking an error code keeps this call from throwing. The code isn't examined; a folder that
    // could not be made shows up as the failure of create below.
    std::filesystem::create_directories(std::filesystem::path(dest).parent_path(), ec);
    auto staged = platform::fs::staged_file::create(dest, {.tag = "cadrender"});
    if (!staged) {
        task.log_message(50, "Can't write " + dest + ": " + std::strerror(staged.err().code));
        return false;
    }
    // write may take fewer bytes than offered: if 4 of 10 go out, the next round offers the
    // remaining 6 from offset 4. Empty output skips the loop and is still committed.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(staged->fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure, since retrying without progress could loop forever. An
        // interrupted call was already retried above.
        if (n <= 0) {
            task.log_message(50, "Can't write " + dest + ": " + std::strerror(errno));
            return false;
        }
        done += std::size_t(n);
    }
    // Every failure above returns before this point, so commit is reached only with all bytes
    // written. It can fail itself, and then the whole write counts as failed.
    auto committed = staged->commit();
    if (!committed) {
        task.log_message(50, "Can't write " + dest + ": " + std::strerror(committed.err().code));
        return false;
    }
    return true;
}

}  // namespace

bool cad_conversion_service::initialize(qvx_service::logger::task_logger& root) {
    cadkit::initialize();
    // The DGN module registers every DGN class; it loads before any request runs.
    cadkit::registerStaticModules(dgn::kStaticModules);
    try {
        // This module is required: on failure started_ keeps its value of false, and
        // handle_request goes on refusing the design routes.
        cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
    } catch (const OdError& e) {
        root.log_message(50, "The DGN module did not start: " + e.description().toUtf8());
        return false;
    }
    // The V7 reader's module holds "TG_Db" and registers its classes as it loads: loaded here, before
    // any request, so that no worker's first V7 design registers classes while others run. Without
    // it V8 designs still convert; V7 ones are refused naming the missing module.
    try {
        cadkit::dynamicLinker().loadModule(OdString(dgn::kV7ModuleName), false);
        // Set only after the load has returned, so that uninitialize doesn't unload a module that
        // never loaded.
        v7_loaded_ = true;
    } catch (const OdError& e) {
        root.log_message(40, "The V7 reader module did not start: " + e.description().toUtf8());
    }
    dgn::installConversionWarnings();
    // Comes last because it opens the design routes in handle_request and lets uninitialize do its
    // work.
    started_ = true;
    return true;
}

void cad_conversion_service::uninitialize(qvx_service::logger::task_logger& root) {
    // Makes a call without a successful start, or a second call, do nothing.
    if (!started_) return;
    try {
        // Unloads in the reverse of the loading order, the V7 reader before the DGN module.
        if (v7_loaded_) cadkit::dynamicLinker().unloadModule(OdString(dgn::kV7ModuleName));
        v7_loaded_ = false;
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
    } catch (const OdError& e) {
        root.log_message(40, "The DGN module did not stop cleanly: " + e.description().toUtf8());
    }
    started_ = false;
}

void cad_conversion_service::register_app_info(qvx_service::app_info_table& table) {
    table.set("app_file_version", service_version);
    table.set("app_build_version", service_version);
    table.set("app_srv_prefix", "VCS");
    table.set("app_exe_name", "Cadrender");
    table.set("app_service_name", "Quorvex CAD Conversion Service");
}

bool cad_conversion_service::validate_configuration() {
    const qvx_service::configuration& config = qvx_service::get_configuration();
    // Presence, then type, then range: get_int is reached only once the value is known to be an
    // integer.
    if (!config.has("processingTimeout")) {
        report_error(parameter_message("processingTimeout", "' is required"));
        return false;
    }
    if (!config.is_int("processingTimeout")) {
        report_error(parameter_message("processingTimeout", "' value has unexpected non integer type"));
        return false;
    }
    const int timeout = config.get_int("processingTimeout");
    // The upper bound is 2147483, so 2147484 is refused, as are 0 and negative values.
    // handle_request relies on this when it multiplies by 1000 without a check of its own.
    if (timeout <= 0 || timeout > max_processing_timeout) {
        report_error(parameter_message("processingTimeout", "' invalid value " + std::to_string(timeout)));
        return false;
    }
    return true;
}

request_handler_result cad_conversion_service::handle_request(const std::string& route, const std::string& body,
                                                              qvx_service::logger::task_logger& task) {
    // Answered ahead of the started_ check, so the version can be asked for even when the DGN
    // module failed to load.
    if (route == "info") return info_request_handler(body);
    if (!started_) return dgn_error(int(eNotInitializedYet), "the DGN module did not start");
    if (route == "documentAttributes") return document_attributes_request_handler(body, task);
    if (route == "convert") {
        // Seconds to milliseconds; the largest accepted setting gives 2147483000, which still fits
        // an int.
        const int budget = qvx_service::get_configuration().get_int("processingTimeout") * 1000;
        return convert_request_handler(body, task, budget);
    }
    request_handler_result not_found;
    not_found.status = 404;
    return not_found;
}

request_handler_result info_request_handler(const std::string& body) {
    rapidjson::Document request;
    request_handler_result error;
    const rapidjson::Value* data = request_data(request, body, error);
    if (!data) return error;
    const auto version = data->FindMember("qvxisVersion");
    if (version == data->MemberEnd()) return qvx_service::parameter_missing_error("qvxisVersion");
    // The caller's version must be present and a string, but its value has no effect on the reply.
    if (!version->value.IsString()) return qvx_service::parameter_type_error("qvxisVersion");
    // The JSON is put together by hand without escaping, so service_version must not contain
    // quotes or backslashes.
    return request_handler_result::success(std::string("{\"data\":{\"vcsVersion\":\"") + service_version + "\"}}");
}

request_handler_result document_attributes_request_handler(const std::string& body,
                                                           qvx_service::logger::task_logger& task) {
    rapidjson::Document request;
    request_handler_result error;
    const rapidjson::Value* data = request_data(request, body, error);
    if (!data) return error;
    std::string src;
    if (auto refused = check_source(*data, src)) return *refused;
    // Passing no deadline means that counting models has no time budget, unlike a conversion.
    return guarded(task, nullptr, [&] {
        const unsigned models = dgn::countDesignModels(src);
        // The content types are a fixed list that has to match the formats convert_request_handler
        // accepts.
        return request_handler_result::success("{\"data\":{\"pageCount\":" + std::to_string(models) +
                                               ",\"contentType\":[\"svg\",\"png\",\"pdf\"]}}");
    });
}

request_handler_result convert_request_handler(const std::string& body, qvx_service::logger::task_logger& task,
                                               int budget_ms) {
    rapidjson::Document request;
    request_handler_result error;
    const rapidjson::Value* data = request_data(request, body, error);
    if (!data) return error;
    // Each name is checked for presence and then type before the next one, so {"src":1} is
    // answered with a type error for src, not with the missing destFormat.
    for (const char* name : {"src", "destFormat", "dest", "pageNumber"}) {
        const auto it = data->FindMember(name);
        if (it == data->MemberEnd()) return qvx_service::parameter_missing_error(name);
        // IsInt refuses 1.0 and numbers beyond the range of int, so GetInt below can be called
        // without another check.
        const bool typed = std::strcmp(name, "pageNumber") == 0 ? it->value.IsInt() : it->value.IsString();
        if (!typed) return qvx_service::parameter_type_error(name);
    }
    const auto size_it = data->FindMember("size");
    // An explicit null counts as no size. Both end up as 0 in the options, the same as a size of 0
    // in the request.
    const bool sized = size_it != data->MemberEnd() && !size_it->value.IsNull();
    if (sized && !size_it->value.IsInt()) return qvx_service::parameter_type_error("size");
    // The devices draw at most 16384 pixels a side.
    if (sized && (size_it->value.GetInt() < 0 || size_it->value.GetInt() > 16384))
        return qvx_service::parameter_value_error("size");

    std::string src;
    if (auto refused = check_source(*data, src)) return *refused;
    // Indexing needs the member to exist, which the loop above has established for all four names.
    const std::string format = (*data)["destFormat"].GetString();
    if (format != "svg" && format != "png" && format != "pdf") return qvx_service::parameter_value_error("destFormat");
    const int page = (*data)["pageNumber"].GetInt();
    // Catches negative numbers only. A page past the last model is noticed by the library, and
    // guarded turns that ModelIndexError into the same pageNumber error.
    if (page < 0) return qvx_service::parameter_value_error("pageNumber");
    const std::string dest = (*data)["dest"].GetString();
    if (auto refused = qvx_service::check_destination_path(dest)) return *refused;

    // Started after the checks, so a refused request creates no thread. It stands outside the
    // guarded call because both the options and the timeout handler use its flag.
    deadline limit(budget_ms);
    dgn::ConversionOptions options;
    options.modelIndex = page;
    options.size = sized ? size_it->value.GetInt() : 0;
    options.cancelFlag = &limit.expired;
    return guarded(task, &limit, [&] {
        // The last branch means png, as other formats were refused above. A new format needs that
        // check, this choice and the list in document_attributes_request_handler changed together.
        const dgn::ConversionResult result = format == "svg"   ? dgn::convert_dgn_to_svg(src, options)
                                             : format == "pdf" ? dgn::convert_dgn_to_pdf(src, options)
                                                               : dgn::convert_dgn_to_raster(src, options);
        log_conversion(result, task);
        // A failed write is returned as a reply, not thrown; write_file has already logged the
        // reason. The time budget isn't consulted here, so a finished conversion is written even
        // if the flag has just been set.
        if (!write_file(dest, result.bytes, task)) return write_error();
        return request_handler_result();
    });
}

}  // namespace cadrender
