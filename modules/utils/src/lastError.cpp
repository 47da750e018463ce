#include "ondrel/utils/lastError.hpp"

#include <mutex>

namespace {

// One message for the process; a function-local static, so the first failure (from any thread)
// constructs it safely and it lives until exit.
class LibraryError {
public:
    static LibraryError& instance() {
        static LibraryError store;
        return store;
    }

    void set(const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex_);
        message_ = message;
    }

    std::string get() {
        std::lock_guard<std::mutex> lock(mutex_);
        return message_;
    }

private:
    LibraryError() = default;

    std::mutex mutex_;
    std::string message_;
};

}  // namespace

void setLibraryError(const std::string& message) { LibraryError::instance().set(message); }

std::string getLibraryError() { return LibraryError::instance().get(); }
