// Runs a body on a thread whose stack is one large lazily committed mapping,
// so that recursion over the depth of any admitted tree cannot overflow.
#include "kit/bigstack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <exception>

namespace kit {

namespace {

constexpr size_t kSmallestStack = size_t{256} << 20;

struct Job {
  const std::function<int()>* body = nullptr;
  int result = 0;
  std::exception_ptr error;
};

void* trampoline(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    job->result = (*job->body)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

/// Runs `job` on a thread with a stack of `bytes` at `base`; false when no thread could be made.
bool run_on(Job& job, void* base, size_t bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  bool ok = pthread_attr_setstack(&attr, base, bytes) == 0 &&
            pthread_create(&thread, &attr, trampoline, &job) == 0;
  pthread_attr_destroy(&attr);
  if (ok) pthread_join(thread, nullptr);
  return ok;
}

}  // namespace

int run_with_big_stack(const std::function<int()>& body, size_t bytes) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  Job job;
  job.body = &body;
  bool ran = false;
  for (size_t size = bytes; !ran && size >= kSmallestStack; size /= 2) {
    size_t total = (size + page - 1) / page * page + page;
    void* mem = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED) continue;
    // Deep recursion touches stack pages one by one; in huge pages it takes
    // far fewer faults. Only advice: without it the stack works the same.
    madvise(mem, total, MADV_HUGEPAGE);
    // The lowest page stays inaccessible, so an overflow faults instead of
    // overwriting whatever lies below the mapping.
    if (mprotect(mem, page, PROT_NONE) == 0) {
      ran = run_on(job, static_cast<char*>(mem) + page, total - page);
    }
    munmap(mem, total);
  }
  if (!ran) return body();
  if (job.error) std::rethrow_exception(job.error);
  return job.result;
}

}  // namespace kit
