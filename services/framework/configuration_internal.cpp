#include "framework/configuration_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/system/system.h"

namespace qvx_service {
namespace {

// Reads the whole file; false when it cannot be opened or read (a folder included).
bool read_file(const std::string& name, std::string& out) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

[[noreturn]] void not_found(const char* type, std::string_view name) {
    throw configuration_exception(std::string(type) + " value for requested'" + std::string(name) +
                                  "' is not found in configuration");
}

}  // namespace

std::string make_absolute(std::string_view name) {
    if (!name.empty() && name.front() == '/') return std::string(name);
    std::string absolute = std::filesystem::current_path().string();
    if (name.empty()) return absolute;
    if (absolute.empty() || absolute.back() != '/') absolute.push_back('/');
    absolute.append(name);
    return absolute;
}

std::string resolve_path(std::string_view configuration_file_name, std::string_view value) {
    std::size_t first = value.find_first_not_of(' ');
    if (first == std::string_view::npos) first = 0;
    if (first < value.size() && value[first] == '/') return std::string(value);
    std::string joined;
    const std::size_t slash = configuration_file_name.rfind('/');
    if (slash != std::string_view::npos) {
        joined.assign(configuration_file_name.substr(0, slash));
        joined.push_back('/');
    }
    joined.append(value.substr(first));
    return make_absolute(joined);
}

configuration_internal::configuration_internal(const std::string& file_name)
    : file_name_(make_absolute(platform::system::expand_environment(file_name))) {
    std::string text;
    if (!read_file(file_name_, text)) {
        throw configuration_exception("Can't open configuration file: " + file_name_);
    }
    // UTF-8 without a leading signature: the parser would skip one, the file format does not allow it.
    const bool has_signature = text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
                               static_cast<unsigned char>(text[1]) == 0xBB &&
                               static_cast<unsigned char>(text[2]) == 0xBF;
    document_.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (has_signature || document_.HasParseError()) {
        throw configuration_exception("Configuration file is not a valid json file.");
    }
}

const rapidjson::Value* configuration_internal::find(std::string_view name) const {
    // A root that is not an object (an array passes the parse) has no members to find.
    if (!document_.IsObject()) return nullptr;
    for (auto it = document_.MemberBegin(); it != document_.MemberEnd(); ++it) {
        if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == name) return &it->value;
    }
    return nullptr;
}

bool configuration_internal::has(std::string_view name) const { return find(name) != nullptr; }

bool configuration_internal::is_null(std::string_view name) const {
    const rapidjson::Value* v = find(name);
    return v != nullptr && v->IsNull();
}

bool configuration_internal::is_bool(std::string_view name) const {
    const rapidjson::Value* v = find(name);
    return v != nullptr && v->IsBool();
}

bool configuration_internal::is_int(std::string_view name) const {
    const rapidjson::Value* v = find(name);
    return v != nullptr && v->IsInt();
}

bool configuration_internal::is_double(std::string_view name) const {
    const rapidjson::Value* v = find(name);
    return v != nullptr && v->IsDouble();
}

bool configuration_internal::is_string(std::string_view name) const {
    const rapidjson::Value* v = find(name);
    return v != nullptr && v->IsString();
}

bool configuration_internal::get_bool(std::string_view name) const {
    if (!is_bool(name)) not_found("Bool", name);
    return find(name)->GetBool();
}

int configuration_internal::get_int(std::string_view name) const {
    if (!is_int(name)) not_found("Int", name);
    return find(name)->GetInt();
}

double configuration_internal::get_double(std::string_view name) const {
    if (!is_double(name)) not_found("Double", name);
    return find(name)->GetDouble();
}

std::string configuration_internal::get_string(std::string_view name) const {
    if (!is_string(name)) not_found("String", name);
    return std::string(find(name)->GetString());
}

std::string configuration_internal::get_path(std::string_view name) const {
    return resolve_path(file_name_, platform::system::expand_environment(get_string(name)));
}

std::string configuration_internal::get_file_name() const { return file_name_; }

}  // namespace qvx_service
