/*
 * Tests CleanupRegistry, which maps object pointers to cleanup functions and calls each once,
 * through RunAll or the registry's destructor, plus the static table mapping owner pointers to a
 * registry. Tracked objects append their names to a shared vector, so the order and number of
 * calls can be compared. RemoveVictim re-enters the registry from inside RunAll. The owner tests
 * check that an owner maps to one registry at a time, that a destroyed registry unmaps its owners,
 * and that the table exists only while some registry does.
 */
#include "nimbus_runtime/cleanup_registry.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nimbus_runtime/cleanup_registry_internal.h"

namespace nimbus {
namespace {

// Objects that record their cleanup calls into one shared log.
struct Tracked {
  std::string name;
  std::vector<std::string>* log;
  // Only read by RemoveVictim.
  CleanupRegistry* registry = nullptr;  // For functions that re-enter.
  Tracked* victim = nullptr;            // Removed by RemoveVictim.
};

// Registered objects must be Tracked, since the void pointer is cast back to one.
void Record(void* object) {
  auto* tracked = static_cast<Tracked*>(object);
  tracked->log->push_back(tracked->name);
}

void RecordSecond(void* object) {
  auto* tracked = static_cast<Tracked*>(object);
  tracked->log->push_back(tracked->name + "-second");
}

// Logs first, then removes another object from the registry while RunAll is still going.
void RemoveVictim(void* object) {
  Record(object);
  auto* tracked = static_cast<Tracked*>(object);
  tracked->registry->Remove(tracked->victim);
}

// Objects are added in the order c, a, b, but the log follows array order, which is address order.
TEST(CleanupRegistryTest, RunAllCallsEachObjectOnceInAddressOrder) {
  std::vector<std::string> log;
  Tracked objects[3] = {{"a", &log}, {"b", &log}, {"c", &log}};
  CleanupRegistry registry;
  registry.Add(&objects[2], Record);
  registry.Add(&objects[0], Record);
  registry.Add(&objects[1], Record);
  // The second Add for b replaces Record with RecordSecond, hence "b-second".
  registry.Add(&objects[1], RecordSecond);  // Replaces, does not add.
  registry.Remove(&objects[2]);
  registry.Remove(&log);  // Never registered: nothing happens.
  registry.RunAll();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b-second"}));
  // The first RunAll leaves nothing registered, so the second calls no function.
  registry.RunAll();
  EXPECT_EQ(log.size(), 2u) << "a second RunAll ran functions again";
}

// first sits before second in the array, so it runs first and removes second before second is
// reached; only "first" is logged.
TEST(CleanupRegistryTest, FunctionMayRemoveOthers) {
  std::vector<std::string> log;
  CleanupRegistry registry;
  Tracked objects[2] = {{"first", &log}, {"second", &log}};
  objects[0].registry = &registry;
  objects[0].victim = &objects[1];
  registry.Add(&objects[0], RemoveVictim);
  registry.Add(&objects[1], Record);
  registry.RunAll();
  EXPECT_EQ(log, std::vector<std::string>{"first"});
}

// Once RunAll has run, a later Add is accepted, but neither RunAll nor the destructor calls the
// function.
TEST(CleanupRegistryTest, ObjectsAddedAfterCleanupAreOnlyDropped) {
  std::vector<std::string> log;
  Tracked late{"late", &log};
  {
    CleanupRegistry registry;
    registry.RunAll();
    registry.Add(&late, Record);
    registry.RunAll();
  }
  EXPECT_TRUE(log.empty());
}

// The destructor calls functions still registered.
TEST(CleanupRegistryTest, DestructionRunsPendingCleanup) {
  std::vector<std::string> log;
  Tracked object{"object", &log};
  {
    CleanupRegistry registry;
    registry.Add(&object, Record);
  }
  EXPECT_EQ(log, std::vector<std::string>{"object"});
}

TEST(CleanupRegistryTest, OwnersMapToOneRegistryAtATime) {
  int owner = 0;
  int other_owner = 0;
  CleanupRegistry a;
  CleanupRegistry b;
  CleanupRegistry::AddOwner(&a, &owner);
  CleanupRegistry::AddOwner(&a, &other_owner);
  EXPECT_EQ(CleanupRegistry::FindForOwner(&owner), &a);

  // Adding owner to b moves it off a.
  CleanupRegistry::AddOwner(&b, &owner);
  EXPECT_EQ(CleanupRegistry::FindForOwner(&owner), &b);
  // A no longer lists the owner: unmapping all of A's owners leaves it on B.
  CleanupRegistry::RemoveAllOwners(&a);
  EXPECT_EQ(CleanupRegistry::FindForOwner(&owner), &b);
  EXPECT_EQ(CleanupRegistry::FindForOwner(&other_owner), nullptr);

  CleanupRegistry::RemoveOwner(&owner);
  CleanupRegistry::RemoveOwner(&owner);  // Not mapped any more: no effect.
  EXPECT_EQ(CleanupRegistry::FindForOwner(&owner), nullptr);
}

TEST(CleanupRegistryTest, DestroyedRegistryUnmapsItsOwners) {
  int owner = 0;
  // Keeps the table alive, so the lookup below tests the unmapping and not the table's deletion.
  CleanupRegistry keeper;  // Keeps the table alive.
  {
    CleanupRegistry registry;
    CleanupRegistry::AddOwner(&registry, &owner);
  }
  EXPECT_EQ(CleanupRegistry::FindForOwner(&owner), nullptr);
}

// The table is created with the first registry and deleted with the last one; a new table knows no
// earlier owners.
TEST(CleanupRegistryTest, OwnerTableLivesWithTheRegistries) {
  int owner = 0;
  EXPECT_FALSE(internal::CleanupOwnerTableExists());
  EXPECT_EQ(CleanupRegistry::FindForOwner(&owner), nullptr);
  {
    CleanupRegistry registry;
    EXPECT_TRUE(internal::CleanupOwnerTableExists());
    CleanupRegistry::AddOwner(&registry, &owner);
  }
  EXPECT_FALSE(internal::CleanupOwnerTableExists());
  CleanupRegistry fresh;
  EXPECT_TRUE(internal::CleanupOwnerTableExists());
  EXPECT_EQ(CleanupRegistry::FindForOwner(&owner), nullptr);
}

TEST(CleanupRegistryTest, OwnerCanBeAddedAfterAnotherRegistryDeletedTheTable) {
  int owner = 0;
  CleanupRegistry survivor;
  {
    CleanupRegistry short_lived;  // Its destruction finds the table empty.
  }
  // AddOwner must still work after short_lived's destruction found the table empty.
  CleanupRegistry::AddOwner(&survivor, &owner);
  EXPECT_EQ(CleanupRegistry::FindForOwner(&owner), &survivor);
}

}  // namespace
}  // namespace nimbus
