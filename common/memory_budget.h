// MemoryBudget: bytes that heavy work (decodes, previews, exports) may hold at once; callers reserve
// an estimate before the work and wait while the budget is spent.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class MemoryBudget {
 public:
  // A reservation, given back when the lease goes away.
  class Lease {
   public:
    Lease() = default;
    ~Lease() { release(); }
    Lease(Lease&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    std::int64_t bytes() const { return budget_ ? bytes_ : 0; }
    // Gives back all but bytes (a lease never grows).
    void shrinkTo(std::int64_t bytes);
    void release();

   private:
    friend class MemoryBudget;
    Lease(MemoryBudget* budget, std::int64_t bytes) : budget_(budget), bytes_(bytes) {}
    MemoryBudget* budget_ = nullptr;
    std::int64_t bytes_ = 0;
  };

  // total: the whole budget in bytes (at least 1); small: reservations below it never wait.
  MemoryBudget(std::int64_t total, std::int64_t small);
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Waits until bytes fit beside the reservations in force, in the order of asking, and reserves
  // them. A reservation below the small threshold passes at once; one larger than the whole
  // budget is cut to the whole budget and so runs alone. Never waits for itself.
  Lease reserve(std::int64_t bytes);

  std::int64_t total() const { return total_; }
  std::int64_t inUse() const;
  // Reservations waiting right now.
  int waiting() const;

 private:
  void give(std::int64_t bytes);

  const std::int64_t total_;
  const std::int64_t small_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::int64_t used_ = 0;
  std::uint64_t nextTicket_ = 0;  // handed to each waiting reservation
  std::uint64_t serving_ = 0;     // the ticket whose turn it is
  int waiting_ = 0;
};

// Makes the allocator return large blocks to the system when they are freed (glibc otherwise keeps
// them in per-thread pools, and the process's resident size grows past what the budget allows).
void returnLargeBlocksToTheSystem();

// The budget for a machine with this much physical memory: a share of it, within a floor and a cap.
std::int64_t budgetForMemory(std::int64_t physicalBytes);
// Physical memory of this machine (0 when it cannot be told).
std::int64_t physicalMemory();
