#pragma once

// Shared fixtures for the test suite: a fresh temporary folder, file and external-tool helpers,
// child processes and a capture of glog lines.

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace velmora_test {

// A fresh folder under the test temp dir, removed with everything in it afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = ::testing::TempDir() + "velmora_XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes `bytes` to the file `name` (parents created) and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string full = *this / name;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << bytes;
        return full;
    }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// `size` bytes of every value, the same for the same seed.
inline std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
    return bytes;
}

// The argument array execvp takes, built before a fork so that the child allocates nothing.
inline std::vector<char*> execArguments(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// In a forked child: runs the tool with standard error discarded; exit status 127 when it cannot.
[[noreturn]] inline void execWithoutStandardError(std::vector<char*>& args) {
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    execvp(args[0], args.data());
    _exit(127);
}

// The standard output of an external tool run as runTool runs it (no shell, arguments as they
// are, standard error discarded); "" when the tool could not be started.
inline std::string toolOutput(const std::vector<std::string>& argv) {
    std::vector<char*> args = execArguments(argv);
    int fds[2];
    if (pipe(fds) != 0) return "";
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "";
    }
    if (pid == 0) {
        close(fds[0]);
        if (dup2(fds[1], 1) < 0) _exit(127);
        execWithoutStandardError(args);
    }
    close(fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return output;
}

// Runs an external tool (looked up on PATH) with its arguments passed as they are, no shell in
// between, so no path can change what runs. Standard output goes to `stdoutPath` when given
// (appended with `append`). Returns the exit status, or -1 when the tool could not be started.
inline int runTool(const std::vector<std::string>& argv, const std::string& stdoutPath = "", bool append = false) {
    std::vector<char*> args = execArguments(argv);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!stdoutPath.empty()) {
            const int fd = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
            if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
        }
        execWithoutStandardError(args);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

struct ChildResult {
    bool exited = false;
    int status = 0;  // what `call` returned, as a signed byte
    int signal = 0;  // what ended the child otherwise (SIGALRM: it hung)
};

// Runs `call` in a forked child that gets `seconds` before SIGALRM ends it, so a crash or a hang
// becomes a result here instead of ending the test binary. Keep `call` to work that starts no
// threads of the image library's or TBB's pools, which do not survive the fork.
inline ChildResult runInChild(const std::function<int()>& call, unsigned seconds = 10) {
    ChildResult result;
    const pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        alarm(seconds);
        const int status = call();
        _exit(static_cast<unsigned char>(static_cast<signed char>(status)));
    }
    int raw = 0;
    if (waitpid(pid, &raw, 0) != pid) return result;
    if (WIFEXITED(raw)) {
        result.exited = true;
        result.status = static_cast<signed char>(WEXITSTATUS(raw));
    } else if (WIFSIGNALED(raw)) {
        result.signal = WTERMSIG(raw);
    }
    return result;
}

// The kilobytes a "Vm..." line of /proc/self/status gives (VmRSS, VmHWM), -1 when it is missing.
inline long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

struct ChildMemory {
    ChildResult result;   // how the child ended; `status` is what `call` returned
    long peakGrowthKb = -1;  // its peak resident memory over what it held when `call` began
};

// Runs `call` as runInChild does and measures how far its peak resident memory rose above the
// resident memory the child held when `call` began. Measured in a child so that neither the
// parent's own peak (which getrusage never lowers) nor other tests hide the growth. A fault that
// allocates gigabytes before refusing shows here even when the refusal finally comes.
inline ChildMemory peakMemoryGrowthInChild(const std::function<int()>& call, unsigned seconds = 30) {
    ChildMemory memory;
    int fds[2];
    if (pipe(fds) != 0) return memory;
    memory.result = runInChild(
        [&] {
            close(fds[0]);
            // "5" resets the peak (VmHWM) to what is resident now (Linux 4.0 and later).
            std::ofstream("/proc/self/clear_refs") << "5";
            const long start = statusKilobytes("VmRSS");
            const int status = call();
            const long growth = statusKilobytes("VmHWM") - start;
            if (write(fds[1], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) return 126;
            return status;
        },
        seconds);
    close(fds[1]);
    long growth = -1;
    if (read(fds[0], &growth, sizeof growth) == static_cast<ssize_t>(sizeof growth)) memory.peakGrowthKb = growth;
    close(fds[0]);
    return memory;
}

// True when `name` is an executable on PATH.
inline bool haveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Collects the log lines emitted while it lives (severity and message text, no prefix), from
// `minimum` severity up.
class LogCapture : public google::LogSink {
public:
    struct Line {
        google::LogSeverity severity;
        std::string file;
        std::string text;
    };

    explicit LogCapture(google::LogSeverity minimum = google::GLOG_INFO) : minimum_(minimum) {
        google::AddLogSink(this);
    }
    ~LogCapture() override { google::RemoveLogSink(this); }

    void send(google::LogSeverity severity, const char*, const char* base_filename, int, const google::LogMessageTime&,
              const char* message, size_t length) override {
        if (severity < minimum_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back({severity, base_filename, std::string(message, length)});
    }

    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    size_t size() const { return lines().size(); }
    std::vector<std::string> texts(google::LogSeverity severity) const {
        std::vector<std::string> result;
        for (const Line& line : lines())
            if (line.severity == severity) result.push_back(line.text);
        return result;
    }
    // How many captured lines hold `part` (of the given severity, in the second form).
    size_t count(const std::string& part) const {
        size_t n = 0;
        for (const Line& line : lines())
            if (line.text.find(part) != std::string::npos) ++n;
        return n;
    }
    size_t count(google::LogSeverity severity, const std::string& part) const {
        size_t n = 0;
        for (const std::string& text : texts(severity))
            if (text.find(part) != std::string::npos) ++n;
        return n;
    }

private:
    const google::LogSeverity minimum_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace velmora_test
