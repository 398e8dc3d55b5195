// The Linux stop flag's sleep when the kernel refuses its futex wait.
#include "stop_flag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

namespace orbelix::monitor {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif

// Lock-free, so a signal handler may count on it.
std::atomic<int> refusedWaits{0};

// A seccomp policy that refuses the wait, as some sandboxes do: each futex
// wait traps here instead of running, counts, and fails with ENOSYS.
void refuseWait(int, siginfo_t*, void* context) {
  refusedWaits.fetch_add(1, std::memory_order_relaxed);
  auto* registers = &static_cast<ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
  registers->gregs[REG_RAX] = -ENOSYS;
#elif defined(__aarch64__)
  registers->regs[0] = static_cast<unsigned long long>(-ENOSYS);
#endif
  (void)registers;
}

// Exit statuses of the child below besides the count of refused waits.
constexpr int kNoSeccomp = 200;
constexpr int kShortSleep = 201;

TEST(StopFlagLinux, RefusedWaitSleepsTheSliceInsteadOfSpinning) {
#if !defined(__x86_64__) && !defined(__aarch64__)
  GTEST_SKIP() << "the refusing policy is written for x86-64 and AArch64 only";
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct sigaction action {};
    action.sa_sigaction = refuseWait;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSYS, &action, nullptr);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_futex, 0, 3),
        // The low half of the operation argument (both targets are little-endian).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + sizeof(std::uint64_t)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FUTEX_WAIT_PRIVATE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      _exit(kNoSeccomp);
    }
    StopFlag flag;
    const auto start = std::chrono::steady_clock::now();
    flag.sleepFor(std::chrono::milliseconds(100));
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100)) _exit(kShortSleep);
    _exit(std::min(refusedWaits.load(), 100));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  const int outcome = WEXITSTATUS(status);
  if (outcome == kNoSeccomp) GTEST_SKIP() << "seccomp filters are not available here";
  EXPECT_NE(outcome, kShortSleep) << "the sleep ended before its slice";
  EXPECT_GE(outcome, 1) << "the futex wait was never tried";
  EXPECT_LE(outcome, 3) << "the refused wait was tried again and again: the slice was spent spinning";
#endif
}

}  // namespace
}  // namespace orbelix::monitor
