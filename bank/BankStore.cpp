/*
 * Keeps the bank's rows in one SQLite database, reached through a single connection. The
 * constructor creates what is missing; after that a method prepares a statement, binds its values
 * and runs it, turning result rows into structs or writing them straight into a JsonWriter. No
 * method begins a transaction of its own, so writes that must stand or fall together, such as
 * adding one certificate and retiring another, are for the caller to group. States such as active,
 * used or verified are column values that the queries filter on.
 */
#include "bank/BankStore.h"

#include <stdexcept>

namespace qomet::bank {
namespace {

// Customer numbers are eight digits; the first customer is 10000001.
constexpr std::int64_t kFirstCustomer = 10000000;

// Run at each opening: IF NOT EXISTS leaves an existing table as it is, even when its columns have
// changed here. orders and logins have the same columns because AddSignature and
// WriteSignatureRecords use one statement text for both. The UNIQUE fingerprint allows a card key
// one certificate row, retired or not. The partial index accepted_orders serves AcceptedOrder,
// whose WHERE must go on naming verdict = 'verified' literally for SQLite to use it.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS customers (
  number INTEGER PRIMARY KEY AUTOINCREMENT,
  given_name TEXT NOT NULL, surname TEXT NOT NULL, name TEXT NOT NULL, created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS certificates (
  serial TEXT PRIMARY KEY, customer TEXT NOT NULL, fingerprint TEXT NOT NULL UNIQUE, pem TEXT NOT NULL,
  status TEXT NOT NULL, issued TEXT NOT NULL, not_after TEXT NOT NULL, card TEXT NOT NULL,
  replaced_by TEXT);
CREATE TABLE IF NOT EXISTS challenges (
  value TEXT PRIMARY KEY, customer TEXT NOT NULL, date TEXT NOT NULL, expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS orders (
  id INTEGER PRIMARY KEY AUTOINCREMENT, customer TEXT NOT NULL, kind TEXT NOT NULL, data_hex TEXT NOT NULL,
  signature_hex TEXT NOT NULL, fingerprint TEXT NOT NULL, verdict TEXT NOT NULL, reason TEXT NOT NULL,
  details TEXT NOT NULL, at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS accepted_orders ON orders (customer, data_hex) WHERE verdict = 'verified';
CREATE TABLE IF NOT EXISTS logins (
  id INTEGER PRIMARY KEY AUTOINCREMENT, customer TEXT NOT NULL, kind TEXT NOT NULL, data_hex TEXT NOT NULL,
  signature_hex TEXT NOT NULL, fingerprint TEXT NOT NULL, verdict TEXT NOT NULL, reason TEXT NOT NULL,
  details TEXT NOT NULL, at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS enrolments (
  id INTEGER PRIMARY KEY AUTOINCREMENT, customer TEXT NOT NULL, kind TEXT NOT NULL, fingerprint TEXT NOT NULL,
  serial TEXT NOT NULL, card TEXT NOT NULL, at TEXT NOT NULL);
)";

// Holds the FROM as well, so a query adds its SELECT before and its WHERE after. ReadCertificate
// takes the columns by position: a new order here must be made there too.
const char* const kCertificateColumns =
    "serial, customer, fingerprint, pem, status, issued, not_after, card, replaced_by FROM certificates";

// Columns 0 to 8 fill CertificateRow in the order its fields are declared. All are strings, so a
// swapped pair would still compile.
CertificateRow ReadCertificate(const Statement& row)
{
  return {row.Text(0), row.Text(1), row.Text(2), row.Text(3), row.Text(4),
          row.Text(5), row.Text(6), row.Text(7), row.Text(8)};
}

std::optional<CertificateRow> OneCertificate(Statement& query)
{
  if (!query.Step())
    return std::nullopt;
  return ReadCertificate(query);
}

}  // namespace

BankStore::BankStore(const std::string& path) : db_(path)
{
  // In WAL mode a reader sees the last committed state while another connection writes; the
  // service's separate reading connection counts on this.
  db_.Execute("PRAGMA journal_mode = WAL");
  db_.Execute(kSchema);
  // SQLite makes sqlite_sequence along with the first AUTOINCREMENT table, so this must follow the
  // schema. The row holds the last number given out: 10000000 makes the first customer 10000001.
  // NOT EXISTS leaves the count where it stands on later openings.
  db_.Prepare("INSERT INTO sqlite_sequence (name, seq) SELECT 'customers', ?1 "
              "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'customers')")
      .Bind(1, kFirstCustomer)
      .Run();
}

std::string BankStore::AddCustomer(const std::string& givenName, const std::string& surname, const std::string& name,
                                   const std::string& at)
{
  db_.Prepare("INSERT INTO customers (given_name, surname, name, created) VALUES (?1, ?2, ?3, ?4)")
      .Bind(1, givenName)
      .Bind(2, surname)
      .Bind(3, name)
      .Bind(4, at)
      .Run();
  // Returned as text because the other tables hold the customer number as TEXT.
  return std::to_string(db_.LastInsertId());
}

std::optional<CustomerRow> BankStore::Customer(const std::string& id)
{
  // The id is bound as text. Against the INTEGER column SQLite converts it to a number, so
  // "010000001" would match customer 10000001; the second comparison, text with text, turns such
  // spellings down.
  auto query = db_.Prepare("SELECT number, given_name, surname, name, created FROM customers WHERE number = ?1 "
                           "AND CAST(number AS TEXT) = ?1");
  query.Bind(1, id);
  if (!query.Step())
    return std::nullopt;
  return CustomerRow{std::to_string(query.Number(0)), query.Text(1), query.Text(2), query.Text(3), query.Text(4)};
}

void BankStore::AddCertificate(const CertificateRow& row)
{
  // replaced_by is left out and stays NULL until RetireCertificate fills it. A serial or
  // fingerprint already in the table breaks a constraint, so no second row is added.
  db_.Prepare("INSERT INTO certificates (serial, customer, fingerprint, pem, status, issued, not_after, card) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .Bind(1, row.serial)
      .Bind(2, row.customer)
      .Bind(3, row.fingerprint)
      .Bind(4, row.pem)
      .Bind(5, row.status)
      .Bind(6, row.issued)
      .Bind(7, row.notAfter)
      .Bind(8, row.card)
      .Run();
}

std::optional<CertificateRow> BankStore::CertificateByFingerprint(const std::string& fingerprint)
{
  auto query = db_.Prepare(std::string("SELECT ") + kCertificateColumns + " WHERE fingerprint = ?1");
  query.Bind(1, fingerprint);
  return OneCertificate(query);
}

std::optional<CertificateRow> BankStore::ActiveCertificate(const std::string& customer)
{
  // The highest rowid is the row added last, so the newest wins should two be active at once.
  auto query = db_.Prepare(std::string("SELECT ") + kCertificateColumns +
                           " WHERE customer = ?1 AND status = 'active' ORDER BY rowid DESC LIMIT 1");
  query.Bind(1, customer);
  return OneCertificate(query);
}

// Writes a bare array, so the caller must first have written the key it belongs to.
void BankStore::WriteCertificates(const std::string& customer, JsonWriter& json)
{
  auto query = db_.Prepare(std::string("SELECT ") + kCertificateColumns + " WHERE customer = ?1 ORDER BY rowid");
  query.Bind(1, customer);
  json.StartArray();
  while (query.Step()) {
    const CertificateRow row = ReadCertificate(query);
    json.StartObject()
        .Member("serial", row.serial)
        .Member("fingerprint", row.fingerprint)
        .Member("status", row.status)
        .Member("issued", row.issued)
        .Member("notAfter", row.notAfter)
        .Member("card", row.card)
        .Key("replacedBy");
    if (row.replacedBy.empty())
      json.Null();
    else
      json.String(row.replacedBy);
    json.EndObject();
  }
  json.EndArray();
}

std::vector<CertificateRow> BankStore::RetiredCertificates(const std::string& customer)
{
  auto query = db_.Prepare(std::string("SELECT ") + kCertificateColumns +
                           " WHERE customer = ?1 AND status = 'retired' ORDER BY rowid");
  query.Bind(1, customer);
  std::vector<CertificateRow> rows;
  while (query.Step())
    rows.push_back(ReadCertificate(query));
  return rows;
}

// The row is kept, so its key can still be recognised through RetiredCertificates. An unknown
// serial changes nothing and is not reported.
void BankStore::RetireCertificate(const std::string& serial, const std::string& replacedBy)
{
  db_.Prepare("UPDATE certificates SET status = 'retired', replaced_by = ?2 WHERE serial = ?1")
      .Bind(1, serial)
      .Bind(2, replacedBy)
      .Run();
}

void BankStore::AddChallenge(const ChallengeRow& row)
{
  db_.Prepare("INSERT INTO challenges (value, customer, date, expires_at) VALUES (?1, ?2, ?3, ?4)")
      .Bind(1, row.value)
      .Bind(2, row.customer)
      .Bind(3, row.date)
      .Bind(4, row.expiresAt)
      .Run();
}

// Gives back used and expired challenges too; the caller judges by used and expiresAt.
std::optional<ChallengeRow> BankStore::Challenge(const std::string& value)
{
  auto query = db_.Prepare("SELECT value, customer, date, expires_at, used FROM challenges WHERE value = ?1");
  query.Bind(1, value);
  if (!query.Step())
    return std::nullopt;
  return ChallengeRow{query.Text(0), query.Text(1), query.Text(2), query.Number(3), query.Number(4) != 0};
}

bool BankStore::UseChallenge(const std::string& value)
{
  // Test and change are one statement, so of two calls for the same value just one finds used = 0.
  // Changes() is then 1 for that call and 0 for a used or unknown value; no other statement may
  // run on this connection in between. Expiry is not looked at here.
  db_.Prepare("UPDATE challenges SET used = 1 WHERE value = ?1 AND used = 0").Bind(1, value).Run();
  return db_.Changes() == 1;
}

// A table name cannot be a bound parameter, so it is joined into the text. AddOrder and AddLogin
// pass fixed names; text from a request must not get here.
std::int64_t BankStore::AddSignature(const char* table, const SignatureRecord& record)
{
  db_.Prepare(std::string("INSERT INTO ") + table +
              " (customer, kind, data_hex, signature_hex, fingerprint, verdict, reason, details, at)"
              " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
      .Bind(1, record.customer)
      .Bind(2, record.kind)
      .Bind(3, record.dataHex)
      .Bind(4, record.signatureHex)
      .Bind(5, record.fingerprint)
      .Bind(6, record.verdict)
      .Bind(7, record.reason)
      .Bind(8, record.details)
      .Bind(9, record.at)
      .Run();
  return db_.LastInsertId();
}

std::int64_t BankStore::AddOrder(const SignatureRecord& record) { return AddSignature("orders", record); }

// The bytes are compared as hex text, so letter case counts: 0A and 0a differ. Refused orders are
// passed over, and of several verified ones the earliest is returned.
std::optional<std::int64_t> BankStore::AcceptedOrder(const std::string& customer, const std::string& dataHex)
{
  auto query = db_.Prepare("SELECT id FROM orders WHERE customer = ?1 AND data_hex = ?2 AND verdict = 'verified' "
                           "ORDER BY id LIMIT 1");
  query.Bind(1, customer).Bind(2, dataHex);
  if (!query.Step())
    return std::nullopt;
  return query.Number(0);
}

std::int64_t BankStore::AddLogin(const SignatureRecord& record) { return AddSignature("logins", record); }

void BankStore::AddEnrolment(const std::string& customer, const std::string& kind, const std::string& fingerprint,
                             const std::string& serial, const std::string& card, const std::string& at)
{
  db_.Prepare("INSERT INTO enrolments (customer, kind, fingerprint, serial, card, at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .Bind(1, customer)
      .Bind(2, kind)
      .Bind(3, fingerprint)
      .Bind(4, serial)
      .Bind(5, card)
      .Bind(6, at)
      .Run();
}

void BankStore::WriteSignatureRecords(const char* table, const std::optional<std::string>& customer,
                                      JsonWriter& json)
{
  // With NULL bound, the first test holds for each row and the whole table is read; with a
  // customer bound, the second test picks the rows.
  auto query = db_.Prepare(std::string("SELECT id, customer, kind, data_hex, signature_hex, fingerprint, verdict, "
                                        "reason, details, at FROM ") +
                           table + " WHERE ?1 IS NULL OR customer = ?1 ORDER BY id");
  if (customer)
    query.Bind(1, *customer);
  else
    query.BindNull(1);
  json.StartArray();
  while (query.Step()) {
    // Written by the bank itself; a text that is no JSON is a damaged database.
    Json::Document details;
    // The details are parsed so that they appear as nested JSON and not as a quoted string. A
    // throw leaves the writer half filled; in Records that writer is a local and is dropped.
    Json::Error error;
    if (!Json::Parse(query.Text(8), details, error))
      throw std::runtime_error(std::string("the details of ") + table + " record " + std::to_string(query.Number(0)) +
                               " are no JSON: " + error.message);
    json.StartObject()
        .Member("record", query.Number(0))
        .Member("customer", query.Text(1))
        .Member("kind", query.Text(2))
        .Member("data", query.Text(3))
        .Member("signature", query.Text(4))
        .Member("fingerprint", query.Text(5))
        .Member("verdict", query.Text(6))
        .Member("reason", query.Text(7))
        .Key("details")
        .Value(details)
        .Member("at", query.Text(9))
        .EndObject();
  }
  json.EndArray();
}

// Builds one object of three arrays: enrolments, orders and logins. The same optional customer
// filters all three, and no value means everybody.
std::string BankStore::Records(const std::optional<std::string>& customer)
{
  auto query = db_.Prepare("SELECT id, customer, kind, fingerprint, serial, card, at FROM enrolments "
                           "WHERE ?1 IS NULL OR customer = ?1 ORDER BY id");
  if (customer)
    query.Bind(1, *customer);
  else
    query.BindNull(1);
  JsonWriter json;
  json.StartObject().Key("enrolments").StartArray();
  while (query.Step()) {
    json.StartObject()
        .Member("record", query.Number(0))
        .Member("customer", query.Text(1))
        .Member("kind", query.Text(2))
        .Member("fingerprint", query.Text(3))
        .Member("serial", query.Text(4))
        .Member("card", query.Text(5))
        .Member("at", query.Text(6))
        .EndObject();
  }
  json.EndArray().Key("orders");
  WriteSignatureRecords("orders", customer, json);
  json.Key("logins");
  WriteSignatureRecords("logins", customer, json);
  return json.EndObject().TakeText();
}

}  // namespace qomet::bank
