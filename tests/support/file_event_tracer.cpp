/*
 * This runs a program under ptrace on x86-64 and turns the system calls that change files into
 * FileEvents. RunTracingFileEvents forks a child that stops itself, sets trace options and then
 * resumes every thread from syscall stop to syscall stop. Each stop goes to Tracer, which
 * alternates between entry and exit for each thread. At entry it records the call and decides
 * whether it is a file event. At exit it maps the descriptors returned by opens and dups to paths,
 * so later writes can name their file. When the count reaches stopAt, the program is killed before
 * that call runs.
 */
#include "support/file_event_tracer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace korval::testing {

#if defined(__x86_64__)
namespace {

// What one thread's current system call is about, noted at its entry.
struct PendingCall {
  // ptrace reports a call's entry and exit stops alike, so this flag tells them apart for each
  // thread.
  bool inside = false;
  long number = -1;
  std::string path;  // for an open: the name, known at the exit with the descriptor
  // This holds the source descriptor of a dup, so the exit can give the new descriptor the same
  // path.
  int duplicated = -1;
};

// Reads a NUL-terminated string from the traced process in 256-byte chunks, capped at 4096
// characters; a failed read answers whatever was gathered.
std::string ReadText(pid_t pid, unsigned long long address) {
  std::string text;
  char chunk[256];
  while (text.size() < 4096) {
    iovec local{chunk, sizeof chunk};
    iovec remote{reinterpret_cast<void*>(address + text.size()), sizeof chunk};
    const ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] == '\0') return text;
      text.push_back(chunk[i]);
    }
  }
  return text;
}

// If the read fails, the byte stays 0.
unsigned char ReadByte(pid_t pid, unsigned long long address) {
  unsigned char byte = 0;
  iovec local{&byte, 1};
  iovec remote{reinterpret_cast<void*>(address), 1};
  process_vm_readv(pid, &local, 1, &remote, 1, 0);
  return byte;
}

[[noreturn]] void RunChild(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory) {
  // These exit statuses tell failures apart: 126 when the directory cannot be entered, 127 when
  // execv returns.
  if (::chdir(directory.c_str()) != 0) _exit(126);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  ::unsetenv("KORTMP");
  // argv names the program itself first and ends with nullptr, as execv needs. The PTRACE_TRACEME
  // and SIGSTOP before the exec let the parent set its options before the program runs.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
  ::raise(SIGSTOP);
  ::execv(program.c_str(), argv.data());
  _exit(127);
}

class Tracer {
 public:
  explicit Tracer(std::size_t stopAt) : stopAt_(stopAt) {}

  // Notes the call at a thread's syscall stop; true when the program is to
  // be stopped here.
  bool AtSyscallStop(pid_t tid) {
    // At entry orig_rax holds the call number; at exit rax holds the result.
    user_regs_struct regs{};
    ::ptrace(PTRACE_GETREGS, tid, nullptr, &regs);
    PendingCall& call = calls_[tid];
    if (call.inside) {
      call.inside = false;
      AtExit(call, static_cast<long>(regs.rax));
      return false;
    }
    // The entry stop starts a fresh record and drops any state left from the previous call of this
    // thread.
    call = PendingCall{};
    call.inside = true;
    call.number = static_cast<long>(regs.orig_rax);
    FileEvent event;
    if (!AtEntry(tid, regs, call, event)) return false;
    // The event that would be number stopAt is not recorded, so with stopAt 3 two events are kept
    // and the third triggers the kill. With stopAt 0 the test never matches and the program runs
    // to the end.
    if (events_.size() + 1 == stopAt_) return true;
    events_.push_back(event);
    return false;
  }

  std::vector<FileEvent> TakeEvents() { return std::move(events_); }

 private:
  // A descriptor not seen being opened or duplicated gets an empty path.
  std::string PathOf(long descriptor) const {
    const auto known = descriptors_.find(descriptor);
    return known == descriptors_.end() ? std::string() : known->second;
  }

  bool AtEntry(pid_t tid, const user_regs_struct& regs, PendingCall& call, FileEvent& event) {
    const auto first = regs.rdi;
    const auto second = regs.rsi;
    const auto third = regs.rdx;
    switch (call.number) {
      case SYS_write:
      case SYS_pwrite64:
        // Descriptors 0 to 2 are the standard streams, not files.
        if (static_cast<long>(first) <= 2) return false;
        event.kind = FileEvent::Kind::Write;
        event.path = PathOf(static_cast<long>(first));
        // The length comes from the third argument and the first byte is read from the buffer the
        // second argument points to; an empty write gets firstByte 0.
        event.bytes = third;
        event.firstByte = third > 0 ? ReadByte(tid, second) : 0;
        return true;
      // For vectored writes only the path is recorded; bytes and firstByte stay 0.
      case SYS_writev:
      case SYS_pwritev:
      case SYS_pwritev2:
        if (static_cast<long>(first) <= 2) return false;
        event.kind = FileEvent::Kind::Write;
        event.path = PathOf(static_cast<long>(first));
        return true;
      // openat takes its path and flags one argument later than open, and creat always behaves as
      // O_CREAT | O_TRUNC.
      case SYS_open:
      case SYS_creat:
      case SYS_openat: {
        const bool at = call.number == SYS_openat;
        call.path = ReadText(tid, at ? second : first);
        const unsigned long long flags =
            call.number == SYS_creat ? O_CREAT | O_TRUNC : (at ? third : second);
        // An open that neither creates nor truncates is not an event, but call.path is already
        // set, so its descriptor is still mapped at exit.
        if ((flags & (O_CREAT | O_TRUNC)) == 0) return false;
        event.kind = FileEvent::Kind::Create;
        event.path = call.path;
        return true;
      }
      case SYS_ftruncate:
        event.kind = FileEvent::Kind::Truncate;
        event.path = PathOf(static_cast<long>(first));
        return true;
      case SYS_fcntl:
        // Only the fcntl commands that duplicate a descriptor are followed.
        if (second == F_DUPFD || second == F_DUPFD_CLOEXEC) {
          call.duplicated = static_cast<int>(first);
        }
        return false;
      case SYS_dup:
        call.duplicated = static_cast<int>(first);
        return false;
      case SYS_rename:
        event.kind = FileEvent::Kind::Rename;
        event.path = ReadText(tid, first);
        event.target = ReadText(tid, second);
        return true;
      // The new name is the fourth argument, passed in r10.
      case SYS_renameat:
      case SYS_renameat2:
        event.kind = FileEvent::Kind::Rename;
        event.path = ReadText(tid, second);
        event.target = ReadText(tid, regs.r10);
        return true;
      case SYS_unlink:
        event.kind = FileEvent::Kind::Delete;
        event.path = ReadText(tid, first);
        return true;
      case SYS_unlinkat:
        event.kind = FileEvent::Kind::Delete;
        event.path = ReadText(tid, second);
        return true;
      default:
        return false;
    }
  }

  void AtExit(const PendingCall& call, long result) {
    // A failed call changes no mapping.
    if (result < 0) return;
    if (call.number == SYS_open || call.number == SYS_openat || call.number == SYS_creat) {
      // A reused descriptor number simply overwrites its previous path.
      descriptors_[result] = call.path;
    } else if (call.duplicated >= 0) {
      descriptors_[result] = PathOf(call.duplicated);
    }
  }

  std::size_t stopAt_;
  std::map<pid_t, PendingCall> calls_;
  std::map<long, std::string> descriptors_;
  std::vector<FileEvent> events_;
};

}  // namespace

// Checks that tracing is possible here: a child asks to be traced and stops itself, and only if
// the parent sees it stopped does ptrace work.
bool FileEventTracingWorks() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    _exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const bool traced = WIFSTOPPED(status);
  // Detaching lets the child go on to _exit, and the second waitpid reaps it.
  if (traced) ::ptrace(PTRACE_DETACH, child, nullptr, nullptr);
  ::waitpid(child, &status, 0);
  return traced;
}

std::vector<FileEvent> RunTracingFileEvents(const std::string& program,
                                            const std::vector<std::string>& arguments,
                                            const std::filesystem::path& directory,
                                            std::size_t stopAt) {
  const pid_t leader = ::fork();
  if (leader < 0) throw std::runtime_error("fork failed");
  if (leader == 0) RunChild(program, arguments, directory);
  // The first wait catches the child's own SIGSTOP. TRACESYSGOOD then sets bit 0x80 on syscall
  // stops to tell them from real SIGTRAPs, EXITKILL ends the program if the tracer dies, and
  // TRACECLONE brings new threads under tracing.
  int status = 0;
  ::waitpid(leader, &status, 0);  // the SIGSTOP before the exec
  ::ptrace(PTRACE_SETOPTIONS, leader, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC);
  ::ptrace(PTRACE_SYSCALL, leader, nullptr, nullptr);
  Tracer tracer(stopAt);
  bool killed = false;
  for (;;) {
    // __WALL also waits for cloned threads. The loop ends once waitpid fails for a reason other
    // than EINTR.
    const pid_t tid = ::waitpid(-1, &status, __WALL);
    if (tid < 0) {
      if (errno == EINTR) continue;
      break;  // no traced thread is left
    }
    // An ended thread needs no resume.
    if (WIFEXITED(status) || WIFSIGNALED(status)) continue;
    if (!WIFSTOPPED(status)) continue;
    int deliver = 0;
    const int signal = WSTOPSIG(status);
    if (signal == (SIGTRAP | 0x80)) {
      // The kill lands while the thread sits at the entry stop, so the stopAt-th call never runs.
      // Later stops are just resumed until every thread has gone.
      if (!killed && tracer.AtSyscallStop(tid)) {
        ::kill(leader, SIGKILL);
        killed = true;
      }
    } else if (signal != SIGTRAP && signal != SIGSTOP) {
      deliver = signal;  // the program's own signals pass through
    }
    ::ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  return tracer.TakeEvents();
}

#else

// Off x86-64 tracing is reported as unavailable, and a run yields no events.
bool FileEventTracingWorks() { return false; }

std::vector<FileEvent> RunTracingFileEvents(const std::string&, const std::vector<std::string>&,
                                            const std::filesystem::path&, std::size_t) {
  return {};
}

#endif

}  // namespace korval::testing
