// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Postgres/PgConnection.h"

#include <libpq-fe.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace vt::cloud::postgres {

namespace {

// "?" and "?N" placeholders become "$n"; quoted text is left alone.
std::string numberPlaceholders(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    // Counts bare "?" only: "a = ? AND b = ?" becomes "a = $1 AND b = $2", while "?2" becomes "$2"
    // and leaves the count alone.
    int next = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        // A doubled quote inside a literal flips this twice, so the text after it still counts as
        // quoted.
        if (c == '\'') quoted = !quoted;
        if (c != '?' || quoted) {
            out += c;
            continue;
        }
        out += '$';
        std::size_t j = i + 1;
        while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') out += sql[j++];
        if (j == i + 1) out += std::to_string(++next);
        // Steps to the last character consumed; the loop's own increment then moves past it.
        i = j - 1;
    }
    return out;
}

// libpq ends its messages with a newline, which would break up errors that embed them. A null
// message becomes an empty string.
std::string trimmed(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

// ---- statements

PgStatement::PgStatement(PgConnection& connection, std::string_view sql) : connection_(connection), sql_(numberPlaceholders(sql)) {}

PgStatement::~PgStatement() {
    if (result_) PQclear(result_);
}


PgStatement& PgStatement::bind(int index, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    return bind(index, std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

PgStatement& PgStatement::bind(int index, double value) {
    char buffer[32];
    // Writes the shortest text that reads back as the same double, at most 24 characters and
    // independent of the locale.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    return bind(index, std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

PgStatement& PgStatement::bind(int index, std::string_view text) {
    // Indexes count from 1 and lower ones are ignored. Binding index 3 first grows the list to
    // three, and the two gaps go out as NULL unless they are bound later.
    if (index < 1) return *this;
    if (params_.size() < static_cast<std::size_t>(index)) params_.resize(static_cast<std::size_t>(index));
    params_[static_cast<std::size_t>(index) - 1] = Param{std::string(text), false};
    return *this;
}

PgStatement& PgStatement::bindBinary(int index, const void* data, std::size_t size) {
    if (index < 1) return *this;
    if (params_.size() < static_cast<std::size_t>(index)) params_.resize(static_cast<std::size_t>(index));
    // The bytes are copied with their length, so the caller may reuse its buffer at once, and zero
    // bytes survive.
    params_[static_cast<std::size_t>(index) - 1] = Param{std::string(static_cast<const char*>(data), size), true};
    return *this;
}

PgStatement& PgStatement::bindNull(int index) {
    if (index < 1) return *this;
    if (params_.size() < static_cast<std::size_t>(index)) params_.resize(static_cast<std::size_t>(index));
    params_[static_cast<std::size_t>(index) - 1] = Param{};
    return *this;
}

// Meant for columns read through text(), which copies raw bytes by length; integer() and real()
// parse decimal text.
PgStatement& PgStatement::binaryResults() {
    binaryResults_ = true;
    return *this;
}

bool PgStatement::execute() {
    executed_ = true;
    // No link exists on a connection made by unavailable(), so the stored reason is reported as
    // this statement's error.
    if (!connection_.conn_) {
        connection_.noteUnavailable();
        failed_ = true;
        return false;
    }
    // A statement for a named user outside a transaction runs in one of its own that names him.
    if (!connection_.namedUser_.empty() && !connection_.inTransaction()) {
        if (!connection_.begin()) {
            failed_ = true;
            return false;
        }
        const bool ran = executeHere();
        if (ran) {
            // The rows are already held in result_, so they outlive the transaction. If the commit
            // fails, the statement counts as failed even though it returned rows.
            if (!connection_.commit()) failed_ = true;
        } else if (connection_.inTransaction()) {
            (void)connection_.exec("ROLLBACK");
        }
        return !failed_;
    }
    return executeHere();
}

// Runs the statement on the connection as it stands, without opening a transaction. The arrays
// point into params_, which must stay unchanged until the libpq call returns.
bool PgStatement::executeHere() {
    std::vector<const char*> values(params_.size());
    std::vector<int> lengths(params_.size());
    std::vector<int> formats(params_.size());
    for (std::size_t i = 0; i < params_.size(); ++i) {
        values[i] = params_[i].value ? params_[i].value->data() : nullptr;
        lengths[i] = params_[i].value ? static_cast<int>(params_[i].value->size()) : 0;
        formats[i] = params_[i].binary ? 1 : 0;
    }
    // An empty name means that preparing failed, and the text is then sent unprepared. Inside a
    // transaction the failed PREPARE has aborted it, so this second try fails with 25P02, which
    // noteResult() drops in favour of the first error.
    const std::string name = connection_.preparedName(sql_, static_cast<int>(params_.size()));
    if (name.empty())
        result_ = PQexecParams(connection_.conn_, sql_.c_str(), static_cast<int>(params_.size()), nullptr, values.data(),
                               lengths.data(), formats.data(), binaryResults_ ? 1 : 0);
    else
        result_ = PQexecPrepared(connection_.conn_, name.c_str(), static_cast<int>(params_.size()), values.data(), lengths.data(),
                                 formats.data(), binaryResults_ ? 1 : 0);
    connection_.noteResult(result_);
    auto status = result_ ? PQresultStatus(result_) : PGRES_FATAL_ERROR;
    failed_ = status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK;
    return !failed_;
}

// The first call runs the statement and fetches its whole result; later calls just move the row
// index. A command that returns no rows gives false at once, so failure has to be told from the
// end separately.
bool PgStatement::step() {
    if (!executed_ && !execute()) return false;
    if (failed_ || !result_) return false;
    ++row_;
    return row_ < PQntuples(result_);
}

// After an earlier run this only repeats the outcome; reset() is needed to execute again.
bool PgStatement::run() {
    if (!executed_) return execute();
    return !failed_;
}

// Bound values and the binary setting are kept, so the next run sends them again unless they are
// bound anew.
void PgStatement::reset() {
    if (result_) PQclear(result_);
    result_ = nullptr;
    row_ = -1;
    executed_ = false;
    failed_ = false;
}

// Gives 0 for NULL, for no current row and for text that does not start with a number. Parsing
// stops at the first character that does not fit, so "3.7" gives 3 and a boolean "t" gives 0.
std::int64_t PgStatement::integer(int column) const {
    if (!result_ || row_ < 0 || PQgetisnull(result_, row_, column)) return 0;
    const char* text = PQgetvalue(result_, row_, column);
    std::int64_t value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

double PgStatement::real(int column) const {
    if (!result_ || row_ < 0 || PQgetisnull(result_, row_, column)) return 0;
    const char* text = PQgetvalue(result_, row_, column);
    double value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

std::string PgStatement::text(int column) const {
    if (!result_ || row_ < 0 || PQgetisnull(result_, row_, column)) return {};
    // Takes the length from libpq instead of looking for a terminator, since binary results may
    // contain zero bytes.
    return std::string(PQgetvalue(result_, row_, column), static_cast<std::size_t>(PQgetlength(result_, row_, column)));
}

// Also true before the first step() and when there is no result.
bool PgStatement::isNull(int column) const { return !result_ || row_ < 0 || PQgetisnull(result_, row_, column); }

std::int64_t PgStatement::affectedRows() const {
    if (!result_) return 0;
    // libpq gives an empty string for commands that affect no rows by nature, and that parses to 0
    // here.
    const char* text = PQcmdTuples(result_);
    std::int64_t value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// ---- connections

Result<std::unique_ptr<PgConnection>> PgConnection::open(const std::string& connection, const std::string& user) {
    // Earlier entries are defaults that the connection string may override; the role
    // named by the settings overrides the string.
    std::vector<const char*> keywords{"connect_timeout", "fallback_application_name", "dbname"};
    std::vector<const char*> values{"10", "vantrel", connection.c_str()};
    if (!user.empty()) {
        keywords.push_back("user");
        values.push_back(user.c_str());
    }
    // Both arrays must end with a null entry, at the same position.
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // The last argument makes libpq expand a dbname that is itself a connection string, which is
    // how the whole string gets in through that one keyword.
    pg_conn* conn = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (!conn) return Error{ENOMEM, "cannot allocate a connection"};
    // A failed attempt still returns an object. Its message belongs to it, so the text is copied
    // before PQfinish frees it.
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string message = trimmed(PQerrorMessage(conn));
        PQfinish(conn);
        return Error{ECONNREFUSED, message};
    }
    return std::unique_ptr<PgConnection>(new PgConnection(conn));
}

bool PgConnection::carriesPassword(const std::string& connection) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    if (error) PQfreemem(error);
    // A string that cannot be parsed counts as carrying a password, the cautious answer. An empty
    // password entry counts as none.
    if (!options) return true;
    bool found = false;
    for (auto* o = options; o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) found = true;
    PQconninfoFree(options);
    return found;
}

// Gives callers a usable object with no link: statements, exec() and commit() on it fail with the
// reason and state stored here, and broken() is true.
std::unique_ptr<PgConnection> PgConnection::unavailable(std::string why, std::string state) {
    std::unique_ptr<PgConnection> none(new PgConnection(nullptr));
    none->unavailableWhy_ = std::move(why);
    none->unavailableState_ = std::move(state);
    return none;
}

PgConnection::~PgConnection() {
    if (conn_) PQfinish(conn_);
}

void PgConnection::noteUnavailable() {
    lastState_ = unavailableState_;
    lastError_ = unavailableWhy_;
    lastMessage_ = unavailableWhy_;
}

void PgConnection::noteResult(pg_result* result) {
    auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    // Success leaves the last error in place, so the ROLLBACK that follows a failure does not wipe
    // out its cause.
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return;
    // There is no result object when libpq could not send the command or ran out of memory; the
    // message then comes from the connection.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // The statements after a failure inside a transaction only say that it was aborted: the
    // failure that aborted it is the one to report.
    if (state && std::strcmp(state, "25P02") == 0 && !lastState_.empty()) return;
    lastState_ = state ? state : "";
    lastError_ = trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    if (lastError_.empty()) lastError_ = trimmed(PQerrorMessage(conn_));
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    // The primary message is the server's bare sentence, without the severity and detail lines
    // that lastError_ may include.
    lastMessage_ = primary ? primary : lastError_;
}

Status PgConnection::exec(std::string_view sql) {
    if (!conn_) {
        noteUnavailable();
        return Error{EIO, lastError_};
    }
    // PQexec needs a terminated string, which a string_view does not promise.
    std::string text(sql);
    pg_result* result = PQexec(conn_, text.c_str());
    noteResult(result);
    auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (result) PQclear(result);
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return {};
    return Error{EIO, lastError_};
}

std::string PgConnection::preparedName(const std::string& sql, int parameterCount) {
    // Keyed by the numbered SQL text, so statements with the same text share one plan name for as
    // long as the session lasts.
    if (auto it = prepared_.find(sql); it != prepared_.end()) return it->second;
    // Outside a transaction a failed PREPARE costs nothing; inside one it would end it, and
    // the statement itself would have failed the same way.
    std::string name = "vt" + std::to_string(prepared_.size() + 1);
    pg_result* result = PQprepare(conn_, name.c_str(), sql.c_str(), parameterCount, nullptr);
    const bool ok = result && PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok) noteResult(result);
    if (result) PQclear(result);
    if (!ok) return {};
    // Stored only on success, so a failed name is free for the next try: with two entries the name
    // is vt3 until a PREPARE succeeds.
    prepared_.emplace(sql, name);
    return name;
}

void PgConnection::reconnect() {
    if (!conn_) return;
    // Prepared statements live in the server session. Keeping their names across a reset would run
    // names the new session does not know.
    prepared_.clear();
    PQreset(conn_);
    // Session settings are lost with the old link as well, so the setup is run again before anyone
    // uses the new one.
    if (!broken() && !sessionSetup_.empty()) (void)exec(sessionSetup_);
}

Status PgConnection::begin(std::string_view sql) {
    // A link known to be dead is renewed first. One that proves dead only when BEGIN is sent is
    // caught by the retry below.
    if (broken()) reconnect();
    auto status = exec(sql);
    if (!status && broken()) {
        // Nothing ran yet, so trying once more on a fresh link is safe.
        reconnect();
        status = exec(sql);
    }
    // A transaction whose user could not be named has already been rolled back, so no statement
    // runs in it without that name.
    if (status && !nameUserOfTransaction()) return Error{EIO, lastError_};
    return status;
}

bool PgConnection::nameUserOfTransaction() {
    if (namedUser_.empty()) return true;
    // set_config is used because SET takes no parameters, and the name must be bound as a value.
    // The final true limits the setting to this transaction, so it does not carry over to the
    // next.
    PgStatement named(*this, "SELECT set_config('vantrel.user', ?, true)");
    named.bind(1, namedUser_);
    if (named.executeHere()) return true;
    (void)exec("ROLLBACK");
    return false;
}

Status PgConnection::commit() {
    if (!conn_) {
        noteUnavailable();
        return Error{EIO, lastError_};
    }
    pg_result* result = PQexec(conn_, "COMMIT");
    noteResult(result);
    // PostgreSQL answers COMMIT in an aborted transaction with a successful result whose tag is
    // ROLLBACK, so the status alone would report lost work as saved.
    const bool committed = result && PQresultStatus(result) == PGRES_COMMAND_OK && std::strcmp(PQcmdStatus(result), "COMMIT") == 0;
    if (result) PQclear(result);
    if (committed) return {};
    // That answer carries no error of its own; this text is used when no earlier failure was
    // recorded.
    if (lastError_.empty()) lastError_ = "the transaction was rolled back";
    return Error{EIO, lastError_};
}

// Anything but idle counts, including a failed transaction that still waits for its rollback.
bool PgConnection::inTransaction() const { return conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE; }

bool PgConnection::transactionFailed() const { return conn_ && PQtransactionStatus(conn_) == PQTRANS_INERROR; }

PgSavepoint::PgSavepoint(PgConnection& db) : db_(db) {
    // Outside a transaction, or when SAVEPOINT fails, the object stays inactive, and both
    // release() and the destructor do nothing.
    active_ = db_.inTransaction() && static_cast<bool>(db_.exec("SAVEPOINT vt_piece"));
}

PgSavepoint::~PgSavepoint() {
    // Rolling back to the savepoint also lifts the aborted state, so the caller's transaction can
    // go on after a failed piece.
    if (active_) (void)db_.exec("ROLLBACK TO SAVEPOINT vt_piece");
}

void PgSavepoint::release() {
    if (active_) (void)db_.exec("RELEASE SAVEPOINT vt_piece");
    // Cleared so that the destructor does not roll back to a savepoint that was just released.
    active_ = false;
}

bool PgConnection::broken() const { return !conn_ || PQstatus(conn_) != CONNECTION_OK; }

// For statements such as LISTEN that take no parameters. Quotes inside are doubled, so a"b becomes
// "a""b", and quoting also keeps upper case from being folded.
std::string PgConnection::quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace vt::cloud::postgres
