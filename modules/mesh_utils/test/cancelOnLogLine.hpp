#pragma once

#include <string>

#include <glog/logging.h>

#include "ondrel/utils/cancellation.hpp"

namespace meshgen {

// Sets the cancellation flag when a log line holding `trigger` passes, as a host's cancel button
// would in the middle of the operation; clears the flag when it goes.
class CancelOnLogLine : public google::LogSink {
public:
    explicit CancelOnLogLine(std::string trigger) : trigger_(std::move(trigger)) { google::AddLogSink(this); }
    ~CancelOnLogLine() override {
        google::RemoveLogSink(this);
        __atomic_store_n(&die_ondrel_die, 0, __ATOMIC_RELEASE);
    }
    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char* message,
              size_t length) override {
        if (std::string(message, length).find(trigger_) != std::string::npos)
            __atomic_store_n(&die_ondrel_die, 1, __ATOMIC_RELEASE);
    }

private:
    std::string trigger_;
};

}  // namespace meshgen
