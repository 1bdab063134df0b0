/*
 * Keeps a count of reserved bytes under one mutex and queues large reservations until they fit.
 * reserve adds to the count and hands out a Lease; shrinking, releasing or destroying the lease
 * subtracts through give, which wakes the queue.
 */
#include "common/memory_budget.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>

#include "common/limits.h"

MemoryBudget::Lease& MemoryBudget::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    // Makes other's release() do nothing, so the bytes are given back once.
    other.budget_ = nullptr;
  }
  return *this;
}

void MemoryBudget::Lease::shrinkTo(std::int64_t bytes) {
  if (!budget_ || bytes >= bytes_) return;
  // A lease of 100 shrunk to 30 gives back 70; a negative size counts as 0.
  const std::int64_t back = bytes_ - std::max<std::int64_t>(bytes, 0);
  bytes_ -= back;
  budget_->give(back);
}

void MemoryBudget::Lease::release() {
  if (!budget_) return;
  budget_->give(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

MemoryBudget::MemoryBudget(std::int64_t total, std::int64_t small)
    : total_(std::max<std::int64_t>(total, 1)), small_(small) {}

MemoryBudget::Lease MemoryBudget::reserve(std::int64_t bytes) {
  bytes = std::clamp<std::int64_t>(bytes, 0, total_);
  std::unique_lock lock(mu_);
  // Small reservations skip the total check, so used_ can exceed total_; queued ones then wait
  // until it falls.
  if (bytes < small_) {
    used_ += bytes;
    return Lease(this, bytes);
  }
  // First come, first served: a large reservation is not overtaken for ever by smaller ones.
  const std::uint64_t ticket = nextTicket_++;
  ++waiting_;
  cv_.wait(lock, [&] { return ticket == serving_ && used_ + bytes <= total_; });
  --waiting_;
  ++serving_;
  used_ += bytes;
  lock.unlock();
  cv_.notify_all();  // the next ticket may fit too
  return Lease(this, bytes);
}

void MemoryBudget::give(std::int64_t bytes) {
  {
    std::lock_guard lock(mu_);
    used_ -= bytes;
  }
  // Wakes all waiters, since only the one holding the serving ticket can proceed and notify_one
  // might pick another.
  cv_.notify_all();
}

std::int64_t MemoryBudget::inUse() const {
  std::lock_guard lock(mu_);
  return used_;
}

int MemoryBudget::waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

void returnLargeBlocksToTheSystem() {
  // A fixed threshold also stops glibc from raising it after each large free.
  mallopt(M_MMAP_THRESHOLD, limits::kSeparateMappingBytes);
}

std::int64_t budgetForMemory(std::int64_t physicalBytes) {
  // 4 GiB gives 512 MiB; 1 GiB gives 128 MiB, raised to the 256 MiB floor, as is 0.
  return std::clamp(physicalBytes / limits::kBudgetShareOfMemory, limits::kBudgetFloorBytes, limits::kBudgetCapBytes);
}

std::int64_t physicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<std::int64_t>(pages) * size;
}
