#include "kivpdf/RendererProcess.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "kivpdf/RenderProtocol.h"

extern char** environ;

namespace kivpdf {

namespace {

// Descriptors handed to the renderer are first moved at or above this one, so that putting them
// in place as 3 and 4 (and /dev/null as 0 to 2) cannot overwrite one with the other.
constexpr int kSpawnFdFloor = 10;

using Clock = std::chrono::steady_clock;

// The limits SetWaitLimits gave this thread: the end of its read (kWaitForever: none) and the
// longest wait for one answer.
struct WaitLimits {
    WaitUntil readEnd = kWaitForever;
    std::chrono::milliseconds answer{kDefaultAnswerMilliseconds};
};

thread_local WaitLimits waitLimits;

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int handle) : fd(handle) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void Reset(int handle = -1) {
        if (fd >= 0) close(fd);
        fd = handle;
    }
};

// One running renderer on one document. Not thread-safe: its document serialises the calls.
class RendererProcess {
public:
    ~RendererProcess() { Stop(); }

    bool Running() const { return pid_ > 0; }

    // Starts the program on the document descriptor and reads the page count it found; false
    // (and nothing running) when it could not be started or gave no answer in time.
    bool Start(const std::string& program, int documentFd, int32_t& pages) {
        const WaitUntil until = AnswerDeadline();
        Stop();
        int sockets[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return false;
        Descriptor ours(sockets[0]), theirs(sockets[1]);
        Descriptor theirsHigh(fcntl(theirs.fd, F_DUPFD_CLOEXEC, kSpawnFdFloor));
        Descriptor documentHigh(fcntl(documentFd, F_DUPFD_CLOEXEC, kSpawnFdFloor));
        if (theirsHigh.fd < 0 || documentHigh.fd < 0) return false;
        if (!Spawn(program, theirsHigh.fd, documentHigh.fd)) return false;
        socket_ = ours.fd;
        ours.fd = -1;
        pages = 0;
        if (!ReceiveAll(socket_, &pages, sizeof pages, until)) {
            Stop();
            return false;
        }
        return true;
    }

    // The page's pixels; false when the page gave none. A renderer that died, broke the protocol
    // or was late is stopped, and the next request starts another one.
    bool Render(const RenderRequest& request, PagePixels& pixels) {
        const WaitUntil until = AnswerDeadline();
        if (!SendAll(socket_, &request, sizeof request) || !ReceivePixels(socket_, pixels, until)) {
            Stop();
            return false;
        }
        return pixels.width > 0;
    }

    // The whole list must arrive in the time of one answer; the images before a renderer that is
    // late or dies are kept.
    void VisitImages(const RenderRequest& request, const PlacedImageVisitor& visit) {
        const WaitUntil until = AnswerDeadline();
        if (!SendAll(socket_, &request, sizeof request)) {
            Stop();
            return;
        }
        PlacedImage image;
        for (;;) {
            bool more = false;
            if (!ReceivePlacedImage(socket_, more, image, until)) {
                Stop();
                return;
            }
            if (!more) return;
            try {
                visit(image);
            } catch (...) {
                Stop();  // the rest of the list is still on its way: the stream is out of step
                throw;
            }
        }
    }

    // Closes the socket and ends the renderer (it may be stuck in a page), reaping it.
    void Stop() {
        if (socket_ >= 0) close(socket_);
        socket_ = -1;
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
    }

private:
    // posix_spawn, not fork: the host may run other threads, whose locks a forked copy would
    // inherit held. The renderer gets the socket as 3, the document as 4, /dev/null as 0 to 2
    // (the library writes nothing) and default signal handling with nothing blocked.
    bool Spawn(const std::string& program, int socketFd, int documentFd) {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        if (posix_spawn_file_actions_init(&actions) != 0) return false;
        if (posix_spawnattr_init(&attributes) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return false;
        }
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        bool ready = posix_spawn_file_actions_adddup2(&actions, socketFd, kRendererSocketFd) == 0 &&
                     posix_spawn_file_actions_adddup2(&actions, documentFd, kRendererDocumentFd) == 0 &&
                     posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                     posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                     posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                     posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                     posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
                     posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
        pid_t pid = -1;
        if (ready) {
            char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
            ready = posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ) == 0;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (!ready) return false;
        pid_ = pid;
        return true;
    }

    pid_t pid_ = -1;
    int socket_ = -1;
};

class IsolatedDocument final : public PdfDocumentData {
public:
    IsolatedDocument(std::string program, int fd) : program_(std::move(program)), document_(fd) {}

    // Starts the first renderer; false when the document has no pages it can read.
    bool Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        return renderer_.Start(program_, document_.fd, pages_) && pages_ >= 1;
    }

    int32_t PageCount() const override { return pages_; }

    bool RenderPage(int32_t page, int32_t format, int32_t dpiX, int32_t dpiY, PagePixels& pixels) override {
        if (page < 1 || page > pages_) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!EnsureRunning()) return false;
        return renderer_.Render(RenderRequest{kRequestRender, page, format, dpiX, dpiY}, pixels);
    }

    void VisitPageImages(int32_t page, int32_t dpiX, int32_t dpiY, const PlacedImageVisitor& visit) override {
        if (page < 1 || page > pages_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!EnsureRunning()) return;
        renderer_.VisitImages(RenderRequest{kRequestImages, page, 0, dpiX, dpiY}, visit);
    }

private:
    // A renderer that died on an earlier page is replaced; one that now sees another document
    // than the first did is not used.
    bool EnsureRunning() {
        if (renderer_.Running()) return true;
        int32_t pages = 0;
        if (renderer_.Start(program_, document_.fd, pages) && pages == pages_) return true;
        renderer_.Stop();
        return false;
    }

    const std::string program_;
    Descriptor document_;
    std::mutex mutex_;
    int32_t pages_ = 0;
    RendererProcess renderer_;
};

}  // namespace

WaitUntil AnswerDeadline() { return std::min(waitLimits.readEnd, Clock::now() + waitLimits.answer); }

void SetWaitLimits(int32_t readMilliseconds, int32_t answerMilliseconds) {
    waitLimits.readEnd = readMilliseconds > 0 ? Clock::now() + std::chrono::milliseconds(readMilliseconds) : kWaitForever;
    waitLimits.answer = std::chrono::milliseconds(answerMilliseconds > 0 ? answerMilliseconds : kDefaultAnswerMilliseconds);
}

std::string RendererProgram() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&RendererProgram), &info) == 0 || info.dli_fname == nullptr) return "";
    std::string module = info.dli_fname;
    const size_t slash = module.rfind('/');
    if (slash == std::string::npos) return "";
    std::string program = module.substr(0, slash + 1) + kRendererName;
    struct stat status {};
    if (stat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || access(program.c_str(), X_OK) != 0) {
        return "";
    }
    return program;
}

int DocumentInMemoryFile(const void* data, int32_t size) {
    int fd = memfd_create("kivpdf-document", MFD_CLOEXEC);
    if (fd < 0) return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t left = static_cast<size_t>(size);
    while (left > 0) {
        ssize_t written = write(fd, bytes, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            close(fd);
            return -1;
        }
        bytes += written;
        left -= static_cast<size_t>(written);
    }
    return fd;
}

std::shared_ptr<PdfDocumentData> OpenIsolatedDocument(const std::string& program, int fd) {
    if (fd < 0) return nullptr;
    auto document = std::make_shared<IsolatedDocument>(program, fd);
    if (!document->Open()) return nullptr;
    return document;
}

}  // namespace kivpdf
