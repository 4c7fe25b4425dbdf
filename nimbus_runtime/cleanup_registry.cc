/*
 * Keeps, per registry, one cleanup function per object pointer, run once by RunAll and from the
 * destructor, and a process-wide table from owner pointers to registries that FindForOwner
 * searches. Each registry also lists its own owners so that it can unmap them when it is
 * destroyed. The registry's mutex_ guards its entries; OwnerTableMutex guards the table and every
 * owners_ list. The table is created on demand and deleted by whichever destructor leaves it
 * empty.
 */
#include "nimbus_runtime/cleanup_registry.h"

#include <algorithm>

#include "nimbus_runtime/cleanup_registry_internal.h"

namespace nimbus {

namespace {

typedef std::map<void*, CleanupRegistry*> OwnerTable;

// Created during static initialisation and never destroyed, so registries
// that outlive static destruction can still unmap their owners.
Mutex& OwnerTableMutex() {
  static Mutex* mutex = new Mutex(Mutex::kRecursive);
  return *mutex;
}
const bool g_owner_table_mutex_created = (OwnerTableMutex(), true);

OwnerTable* g_owner_table = nullptr;  // Guarded by OwnerTableMutex().

}  // namespace

namespace internal {

bool CleanupOwnerTableExists() {
  LockGuard lock(OwnerTableMutex());
  return g_owner_table != nullptr;
}

}  // namespace internal

CleanupRegistry::CleanupRegistry() {
  LockGuard lock(OwnerTableMutex());
  if (g_owner_table == nullptr) g_owner_table = new OwnerTable();
}

CleanupRegistry::~CleanupRegistry() {
  RunAll();
  RemoveAllOwners(this);
  LockGuard lock(OwnerTableMutex());
  if (g_owner_table != nullptr && g_owner_table->empty()) {
    delete g_owner_table;
    g_owner_table = nullptr;
  }
}

void CleanupRegistry::Add(void* object, CleanupFn cleanup) {
  LockGuard lock(mutex_);
  // Indexing replaces the function of an object added twice, so each object has at most one entry.
  entries_[object] = cleanup;
}

void CleanupRegistry::Remove(void* object) {
  LockGuard lock(mutex_);
  entries_.erase(object);
}

void CleanupRegistry::RunAll() {
  LockGuard lock(mutex_);
  if (cleaned_up_) return;
  // The loop restarts from begin rather than iterating, because a cleanup function may erase
  // entries, which would invalidate a held iterator.
  while (!entries_.empty()) {
    auto first = entries_.begin();
    void* object = first->first;
    CleanupFn cleanup = first->second;
    if (cleanup != nullptr) cleanup(object);
    // The function may have removed the object (or others) itself.
    entries_.erase(object);
  }
  // Later calls, including the destructor's, return at once.
  cleaned_up_ = true;
}

void CleanupRegistry::AddOwner(CleanupRegistry* registry, void* owner) {
  if (registry == nullptr) return;
  LockGuard lock(OwnerTableMutex());
  // Another registry may already have deleted the table while this one
  // still lives; make a fresh one rather than lose the mapping.
  if (g_owner_table == nullptr) g_owner_table = new OwnerTable();
  // Unmapping first also drops the owner from the owners_ list of any registry it belonged to, so
  // an owner maps to one registry; the mutex is recursive, so the nested lock in RemoveOwner is
  // allowed.
  RemoveOwner(owner);
  (*g_owner_table)[owner] = registry;
  registry->owners_.push_back(owner);
}

void CleanupRegistry::RemoveOwner(void* owner) {
  LockGuard lock(OwnerTableMutex());
  if (g_owner_table == nullptr) return;
  auto found = g_owner_table->find(owner);
  if (found == g_owner_table->end()) return;
  std::vector<void*>& owners = found->second->owners_;
  owners.erase(std::remove(owners.begin(), owners.end(), owner),
               owners.end());
  g_owner_table->erase(found);
}

void CleanupRegistry::RemoveAllOwners(CleanupRegistry* registry) {
  if (registry == nullptr) return;
  LockGuard lock(OwnerTableMutex());
  if (g_owner_table != nullptr) {
    for (void* owner : registry->owners_) {
      auto found = g_owner_table->find(owner);
      // Only mappings still pointing at this registry are erased, so an owner since moved to
      // another registry keeps its new mapping.
      if (found != g_owner_table->end() && found->second == registry) {
        g_owner_table->erase(found);
      }
    }
  }
  registry->owners_.clear();
}

CleanupRegistry* CleanupRegistry::FindForOwner(void* owner) {
  LockGuard lock(OwnerTableMutex());
  if (g_owner_table == nullptr) return nullptr;
  auto found = g_owner_table->find(owner);
  return found == g_owner_table->end() ? nullptr : found->second;
}

}  // namespace nimbus
