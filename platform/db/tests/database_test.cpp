// The stores' database layer: transactions, and a damaged file failing
// loudly instead of reading as empty.
#include "platform/db/database.h"

#include <gtest/gtest.h>

#include "platform/db/tests/damage.h"
#include "platform/win32/files.h"

namespace {

using zel::db::Connection;
using zel::db::Database;
using zel::db::Mode;
using zel::db::Outcome;
using zel::db::Stmt;
using zel::db::testing::Damage;

// Drives the database layer against a real file, layer.db, in the machine folder. Insert and Count
// each wrap one transaction, and the fixture removes the file with its log and index so that a
// test starts without data. The tests compare outcomes and row counts after a declined body, a
// failing statement and deliberate damage to the file.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS items(name TEXT PRIMARY KEY, data BLOB NOT NULL);";

std::filesystem::path File() { return zel::win32::MachineFolder() / "layer.db"; }

bool Insert(Database& database, const std::string& name, std::string_view data) {
  return database.Transaction(Mode::Write, [&](Connection& c) {
    // The temporary statement lives to the end of this return, so it is finalized before Run
    // commits.
    return Stmt(c, "INSERT INTO items VALUES(?1, ?2)").Bind(1, name).BindBlob(2, data).Run();
  }) == Outcome::Committed;
}

int Count(Database& database, Outcome* outcome) {
  // Stays -1 when no count was read, which tells a failed database from an empty table.
  int count = -1;
  *outcome = database.Transaction(Mode::Read, [&](Connection& c) {
    Stmt q(c, "SELECT COUNT(*) FROM items");
    if (!q.Row()) return false;
    count = static_cast<int>(q.Int(0));
    return true;
  });
  return count;
}

class DatabaseLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(File());
    std::filesystem::remove(File().string() + "-wal");
    std::filesystem::remove(File().string() + "-shm");
  }
};

TEST_F(DatabaseLayer, DeclinedBodyRollsBackAndConstraintIsNoFailure) {
  Database database("layer.db", kSchema);
  ASSERT_TRUE(Insert(database, "a", ""));
  Outcome outcome = database.Transaction(Mode::Write, [&](Connection& c) {
    EXPECT_TRUE(Stmt(c, "INSERT INTO items VALUES('b', x'00')").Run());
    // A taken key is refused, not a failing database.
    EXPECT_FALSE(Stmt(c, "INSERT INTO items VALUES('a', x'00')").Run());
    return false;
  });
  EXPECT_EQ(outcome, Outcome::Declined);
  // Only 'a' is left: 'b' went in but was rolled back when the body answered false.
  EXPECT_EQ(Count(database, &outcome), 1);
  EXPECT_EQ(outcome, Outcome::Committed);
  // An empty blob is kept as a blob (the column refuses NULL).
  outcome = database.Transaction(Mode::Read, [&](Connection& c) {
    Stmt q(c, "SELECT typeof(data) FROM items WHERE name = 'a'");
    // The comparison is the body's answer, so any other type would show up as Declined.
    return q.Row() && q.Text(0) == "blob";
  });
  EXPECT_EQ(outcome, Outcome::Committed);
}

TEST_F(DatabaseLayer, CodeBodiesAnswerTheirCodeOrTheFailure) {
  Database database("layer.db", kSchema);
  auto succeeded = [](long code) { return code == 0; };
  // 2 does not satisfy succeeded, so the work is rolled back, yet the caller gets the body's 2 and
  // not the failure code -1.
  EXPECT_EQ(database.Transaction(Mode::Read, -1L, succeeded, [](Connection&) { return 2L; }), 2L);
  EXPECT_EQ(database.Transaction(Mode::Read, -1L, succeeded,
                                 [](Connection& c) {
                                   // The prepare already fails. Its result is dropped here, but
                                   // the connection has recorded it.
                                   Stmt(c, "SELECT * FROM no_such_table").Step();
                                   return 2L;  // what the body says no longer counts
                                 }),
            -1L);
}

TEST_F(DatabaseLayer, DamagedFileFailsAndIsNamedOnce) {
  for (Damage damage : {Damage::Truncated, Damage::Garbage}) {
    // Called again by hand, as the second round would otherwise start on the file damaged in the
    // first.
    SetUp();
    {
      // The inner scope closes this connection before the file is altered underneath it.
      Database database("layer.db", kSchema);
      // 40 rows of 400 bytes are 16000 bytes of data, well over the 8192 that DamageFile demands.
      for (int i = 0; i < 40; ++i) ASSERT_TRUE(Insert(database, "item" + std::to_string(i), std::string(400, 'x')));
    }
    ASSERT_TRUE(zel::db::testing::DamageFile(File(), damage)) << DamageName(damage);
    Database database("layer.db", kSchema);
    ::testing::internal::CaptureStderr();
    Outcome first, second;
    EXPECT_EQ(Count(database, &first), -1);
    // Opens and fails a second time; no success came between, so no second line is printed.
    Count(database, &second);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, Outcome::Failed) << DamageName(damage);
    EXPECT_EQ(second, Outcome::Failed) << DamageName(damage);
    EXPECT_NE(said.find("cannot use the database " + File().string() + ": "), std::string::npos)
        << DamageName(damage) << ": " << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "told once: " << said;
  }
}

}  // namespace
