// The shared terminal: see tty.hpp.
#include "console/tty.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "runtime/base.hpp"
#include "runtime/fault.hpp"

namespace zir {
namespace tty {

namespace {

// The mode found by the first taker, and how many users hold the terminal
// raw. Both are read by the signal handlers.
termios saved_mode;
volatile sig_atomic_t holders = 0;

// The reset output: two buffers, so that a handler never reads one being
// written; `current` names the one in force and `lengths` its size.
constexpr size_t RESET_CAPACITY = 128;
// set_reset_output writes the buffer that is not `current` and flips `current` only after that
// buffer's length is stored, so a handler that reads `current` always finds a complete buffer.
char reset_buffers[2][RESET_CAPACITY];
volatile sig_atomic_t reset_lengths[2] = {0, 0};
volatile sig_atomic_t current = 0;

int winch_pipe[2] = {-1, -1};
bool handlers_installed = false;
struct sigaction previous_int, previous_term, previous_hup;

// Raw mode turns off CR-to-NL translation, flow control, echo, line buffering and the signal keys,
// so Ctrl-C arrives as byte 3; a read returns after one byte, with no timer.
termios raw_of(const termios& mode) {
    termios raw = mode;
    raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Restores the terminal, then calls the handler the process had before if it was a plain one (not
// SA_SIGINFO, default or ignore), then puts back the default and raises the signal again so the
// process ends with that signal's status.
void on_end_signal(int sig) {
    reset();
    const struct sigaction* prev = sig == SIGINT ? &previous_int : sig == SIGTERM ? &previous_term : &previous_hup;
    if (!(prev->sa_flags & SA_SIGINFO) && prev->sa_handler != SIG_DFL && prev->sa_handler != SIG_IGN &&
        prev->sa_handler != nullptr)
        prev->sa_handler(sig);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Only writes one byte to the nonblocking pipe and keeps errno for the interrupted code; if the
// pipe is full the byte is dropped, and wait_input drains every byte for a single resize anyway.
void on_winch(int) {
    int saved = errno;
    char b = 1;
    ssize_t ignored = ::write(winch_pipe[1], &b, 1);
    (void)ignored;
    errno = saved;
}

// Monotonic time, so a change of the wall clock does not stretch or cut a timeout.
i64 now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return i64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

// Only the first taker saves the mode it finds; later takers apply raw again from saved_mode. A
// refused tcsetattr is a failure only for the first taker; a nested one is counted anyway.
bool take_raw() {
    install_handlers();
    if (holders == 0 && tcgetattr(0, &saved_mode) != 0) return false;
    termios raw = raw_of(saved_mode);
    // TCSADRAIN, not TCSAFLUSH: keys typed ahead belong to the taker.
    if (tcsetattr(0, TCSADRAIN, &raw) != 0 && holders == 0) return false;
    holders = holders + 1;
    return true;
}

// The last holder restores the saved mode; any other applies raw again, which undoes a set_quiet
// left by a nested user.
void give_back() {
    if (holders == 0) return;
    if (holders == 1) {
        tcsetattr(0, TCSADRAIN, &saved_mode);
    } else {
        termios raw = raw_of(saved_mode);
        tcsetattr(0, TCSADRAIN, &raw);
    }
    holders = holders - 1;
}

bool raw_q() { return holders > 0; }

// Keeps the saved mode's signal keys and input translation, and stops only echo and line
// buffering.
void set_quiet() {
    if (holders == 0) return;
    termios quiet = saved_mode;
    quiet.c_lflag &= ~tcflag_t(ECHO | ICANON);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    tcsetattr(0, TCSADRAIN, &quiet);
}

void set_raw() {
    if (holders == 0) return;
    termios raw = raw_of(saved_mode);
    tcsetattr(0, TCSADRAIN, &raw);
}

void discard_input() { tcflush(0, TCIFLUSH); }

void set_reset_output(const char* bytes, size_t n) {
    if (n > RESET_CAPACITY) n = RESET_CAPACITY;
    int next = current ? 0 : 1;
    if (n > 0) std::memcpy(reset_buffers[next], bytes, n);
    reset_lengths[next] = sig_atomic_t(n);
    current = next;
}

// Calls only write and tcsetattr. It clears the length so a second call does not send the output
// twice, and it drops every holder at once, so later give_back calls do nothing.
void reset() {
    int which = current;
    size_t n = size_t(reset_lengths[which]);
    if (n > 0) {
        ssize_t ignored = ::write(1, reset_buffers[which], n);
        (void)ignored;
        reset_lengths[which] = 0;
    }
    if (holders > 0) {
        tcsetattr(0, TCSANOW, &saved_mode);
        holders = 0;
    }
}

// The earlier signal actions are saved so on_end_signal can chain to them. If the pipe cannot be
// made, winch_pipe stays at -1 and wait_input never answers WAIT_RESIZE.
void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    runtime::before_fault_report = reset;
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_end_signal;
    sigaction(SIGINT, nullptr, &previous_int);
    sigaction(SIGTERM, nullptr, &previous_term);
    sigaction(SIGHUP, nullptr, &previous_hup);
    // A signal the process ignores stays ignored.
    if (previous_int.sa_handler != SIG_IGN) sigaction(SIGINT, &sa, nullptr);
    if (previous_term.sa_handler != SIG_IGN) sigaction(SIGTERM, &sa, nullptr);
    if (previous_hup.sa_handler != SIG_IGN) sigaction(SIGHUP, &sa, nullptr);
    if (pipe(winch_pipe) == 0) {
        for (int fd : winch_pipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        struct sigaction wa{};
        sigemptyset(&wa.sa_mask);
        wa.sa_handler = on_winch;
        wa.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &wa, nullptr);
    } else {
        winch_pipe[0] = winch_pipe[1] = -1;
    }
}

// A negative timeout waits with no end. The deadline is fixed once, so a poll cut short by EINTR
// resumes with what is left: a 50 ms wait interrupted after 20 ms polls again for 30 ms.
int wait_input(int timeout_ms, std::string* into) {
    i64 deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    for (;;) {
        pollfd fds[2];
        nfds_t n = 0;
        int terminal = -1, winch = -1;
        if (into) {
            terminal = int(n);
            fds[n++] = {0, POLLIN, 0};
        }
        if (winch_pipe[0] >= 0) {
            winch = int(n);
            fds[n++] = {winch_pipe[0], POLLIN, 0};
        }
        int left = -1;
        if (deadline >= 0) {
            i64 remaining = deadline - now_ms();
            left = remaining > 0 ? int(remaining) : 0;
        }
        int r = poll(fds, n, left);
        if (r < 0) {
            if (errno == EINTR) continue;
            return WAIT_HANG_UP;
        }
        if (r == 0) return WAIT_TIMEOUT;
        // A resize is checked first, so it wins over input that is ready in the same poll; that
        // input stays for the next call.
        if (winch >= 0 && (fds[winch].revents & POLLIN)) {
            char drain[64];
            while (::read(winch_pipe[0], drain, sizeof drain) > 0) {
            }
            return WAIT_RESIZE;
        }
        // Hang-up, error and invalid states also lead to a read, and its zero or failing result
        // gives WAIT_HANG_UP.
        if (terminal >= 0 && (fds[terminal].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            char buf[256];
            ssize_t got = ::read(0, buf, sizeof buf);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) return WAIT_HANG_UP;
            into->append(buf, size_t(got));
            return WAIT_INPUT;
        }
    }
}

}  // namespace tty
}  // namespace zir
