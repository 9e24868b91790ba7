/*
 * Sends reports to syslog, or to a list in memory while a test capture is active. All calls share
 * one state behind one mutex. The first report fixes the ident for the whole process, and later
 * reports from other sources carry their name in the message text.
 */
#include "platform/eventlog/eventlog.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/eventlog/testing.h"

namespace platform::eventlog {
namespace {

struct state {
    std::mutex lock;
    bool opened = false;
    // The first source of the process; openlog keeps the pointer it is given, so the ident lives
    // as long as the process and never changes.
    std::string ident;
    testing::capture* active_capture = nullptr;
    std::vector<testing::record> captured;
};

state& global() {
    static state* s = new state;  // never destroyed: reports may come from threads ending at exit
    return *s;
}

int priority_of(kind k) {
    switch (k) {
        case kind::error: return LOG_DAEMON | LOG_ERR;
        case kind::warning: return LOG_DAEMON | LOG_WARNING;
        case kind::information: return LOG_DAEMON | LOG_INFO;
    }
    return LOG_DAEMON | LOG_ERR;
}

}  // namespace

void report(std::string_view source, kind k, std::uint32_t id, std::string_view text) {
    state& s = global();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.ident.empty()) {
        s.ident.assign(source);
        if (s.ident.empty()) s.ident = "qvx";
    }
    char id_text[16];
    // The prefix is always 13 characters, so it fits with its terminator.
    std::snprintf(id_text, sizeof id_text, "[0x%08X] ", static_cast<unsigned>(id));
    std::string message = id_text;
    // With ident "a", a report from "b" with id 5 and text "x" reads "[0x00000005] b: x".
    if (!source.empty() && source != s.ident) {
        message.append(source);
        message.append(": ");
    }
    message.append(text);
    int priority = priority_of(k);
    // Captured reports return before openlog, yet they have already fixed the ident.
    if (s.active_capture != nullptr) {
        s.captured.push_back({std::string(source), s.ident, priority, message});
        return;
    }
    if (!s.opened) {
        ::openlog(s.ident.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
        s.opened = true;
    }
    ::syslog(priority, "%s", message.c_str());
}

namespace testing {

capture::capture() {
    state& s = global();
    std::lock_guard<std::mutex> guard(s.lock);
    s.active_capture = this;
    s.captured.clear();
}

capture::~capture() {
    state& s = global();
    std::lock_guard<std::mutex> guard(s.lock);
    // A newer capture may have taken over; ending the older one must not switch it off.
    if (s.active_capture == this) s.active_capture = nullptr;
}

std::vector<record> capture::records() const {
    state& s = global();
    std::lock_guard<std::mutex> guard(s.lock);
    // Returns a copy, so the caller can read it without the lock while reports go on.
    return s.captured;
}

}  // namespace testing
}  // namespace platform::eventlog
