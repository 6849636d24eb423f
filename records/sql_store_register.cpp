// The register (instruments and standards as chains of versions), the due list and the audit of what
// is not a job's.
#include <algorithm>
#include <sstream>

#include "records/due_dates.h"
#include "records/sql_store_impl.h"

namespace records::detail {

namespace {

// Stores each change to an instrument or a standard as a new version with its own audit entry, and
// reads versions back as plain records, a due list and an audit trail. A write trims the key,
// looks up the current version under the lock, words the differences as text, and inserts version
// and audit entry inside one Write call. Reads go the other way: rows become RegisterVersion
// values through one shared column layout, and callers keep just the instrument or standard part.
// The public methods take mutex_ themselves, while the helpers that run statements expect it to be
// held already.
std::string ToleranceText(const check::Tolerance& tolerance) {
    std::ostringstream text;
    text << tolerance.amount << (tolerance.unit == check::ToleranceUnit::PercentOfSpan ? " % of span" : " °C");
    return text.str();
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// What a version changes, for its audit entry: "interval: 12 → 6 months; location: "A" → "B"", or
// every field of a first version.
class ChangeText {
public:
    // For a first version the before value is ignored and the field is listed even if it is blank,
    // so the entry shows the full starting state. Otherwise an unchanged field adds nothing, and
    // that is how Empty() comes to mean that no field differs.
    void Field(const char* name, const std::string& before, const std::string& after, bool isNew) {
        if (!isNew && before == after) {
            return;
        }
        // The separator depends on what is already in text_, so skipped fields leave no stray "; "
        // at the front or between entries.
        text_ += text_.empty() ? "" : "; ";
        text_ += name;
        text_ += isNew ? ": " + after : ": " + before + " → " + after;
    }
    std::string Text(bool isNew) const { return isNew ? "new: " + text_ : text_; }
    bool Empty() const { return text_.empty(); }

private:
    std::string text_;
};

// Returns an empty string when nothing differs, which SetInstrument takes as its sign to refuse.
// With no old version the default Instrument merely fills the before arguments. A field left out
// here would be neither audited nor enough on its own to justify a new version. Going from 12 to 6
// months alone gives "interval: 12 months → 6 months".
std::string InstrumentChange(const std::optional<RegisterVersion>& old, const Instrument& now) {
    const bool isNew = !old;
    const Instrument before = old ? old->instrument : Instrument{};
    ChangeText change;
    change.Field("description", Quoted(before.description), Quoted(now.description), isNew);
    change.Field("location", Quoted(before.location), Quoted(now.location), isNew);
    change.Field("interval", std::to_string(before.intervalMonths) + " months",
                 std::to_string(now.intervalMonths) + " months", isNew);
    change.Field("tolerance", ToleranceText(before.tolerance), ToleranceText(now.tolerance), isNew);
    return change.Empty() ? std::string() : change.Text(isNew);
}

// Follows the same contract as InstrumentChange: empty means no difference, and a first version
// lists every field. Dates go in unquoted, free text in quotes, so a blank text still shows as "".
std::string StandardChange(const std::optional<RegisterVersion>& old, const Standard& now) {
    const bool isNew = !old;
    const Standard before = old ? old->standard : Standard{};
    ChangeText change;
    change.Field("description", Quoted(before.description), Quoted(now.description), isNew);
    change.Field("serial number", Quoted(before.serialNumber), Quoted(now.serialNumber), isNew);
    change.Field("calibrated", before.calibrationDate, now.calibrationDate, isNew);
    change.Field("due", before.dueDate, now.dueDate, isNew);
    change.Field("uncertainty", Quoted(before.uncertainty), Quoted(now.uncertainty), isNew);
    return change.Empty() ? std::string() : change.Text(isNew);
}

}  // namespace

// Columns are read by position, so the selects for both kinds must keep one order: 0 uuid, 1 key,
// 2 superseded uuid, 3 generation, 4 to 8 the kind's own fields, 9 to 16 the audit entry. Both
// kinds have exactly five fields of their own, which is why the audit columns can be read by
// shared code. A sixth field for one kind would shift them.
RegisterVersion SqlStore::VersionFromRow(const Statement& row, bool isStandard) {
    RegisterVersion v;
    v.isStandard = isStandard;
    v.uuid = row.Text(0);
    v.supersedes = row.Text(2);
    v.generation = static_cast<int>(row.Int(3));
    if (isStandard) {
        Standard& s = v.standard;
        s.identifier = row.Text(1);
        s.description = row.Text(4);
        s.serialNumber = row.Text(5);
        s.calibrationDate = row.Text(6);
        s.dueDate = row.Text(7);
        s.uncertainty = row.Text(8);
    } else {
        Instrument& i = v.instrument;
        i.tag = row.Text(1);
        i.description = row.Text(4);
        i.location = row.Text(5);
        i.intervalMonths = static_cast<int>(row.Int(6));
        i.tolerance.amount = row.Real(7);
        i.tolerance.unit = Enum<check::ToleranceUnit>(row.Text(8), "tolerance unit", v.uuid);
    }
    AuditEntry& a = v.audit;
    a.uuid = row.Text(9);
    a.at = row.Text(10);
    a.who = row.Text(11);
    a.osUser = row.Text(12);
    a.station = row.Text(13);
    a.reason = row.Text(14);
    a.detail = row.Text(15);
    a.programVersion = row.Text(16);
    // The action is not read from the row but follows from the kind, so these words must stay the
    // same as those SetInstrument and SetStandard write.
    a.action = isStandard ? "set-standard" : "set-instrument";
    a.subject = row.Text(1);
    a.versionUuid = v.uuid;
    // When and by whom a record was changed comes from the audit columns of the row, not from
    // columns of the version itself.
    if (isStandard) {
        v.standard.changedAt = a.at;
        v.standard.changedBy = a.who;
    } else {
        v.instrument.changedAt = a.at;
        v.instrument.changedBy = a.who;
    }
    return v;
}

// Parameters must be bound before the call, since this steps the statement until it has no more
// rows. The rows keep the order the statement gives them.
std::vector<RegisterVersion> SqlStore::ReadVersions(Statement& statement, bool isStandard) {
    std::vector<RegisterVersion> versions;
    while (statement.Step()) {
        versions.push_back(VersionFromRow(statement, isStandard));
    }
    return versions;
}

// Takes no lock and opens no Read or Write of its own, so it can serve both the finders and the
// setters; the caller must do both. The key is bound as given, so it has to be trimmed beforehand.
// An unknown key gives nullopt, which the setters treat as a first version.
std::optional<RegisterVersion> SqlStore::CurrentVersion(bool isStandard, const std::string& key) {
    Statement find(*db_, isStandard ? CurrentStandardsStatement(true) : CurrentInstrumentsStatement(true, false));
    find.Bind(key);
    std::vector<RegisterVersion> versions = ReadVersions(find, isStandard);
    if (versions.empty()) {
        return std::nullopt;
    }
    return std::move(versions.front());
}

// Must run inside a Write, so that the version and its audit entry belong to the same unit of
// work. The bind order has to match the placeholders of the chosen insert: uuid, key, superseded
// uuid, generation, then the five fields of the kind.
void SqlStore::InsertVersion(const RegisterVersion& v) {
    Statement insert(*db_, v.isStandard ? INSERT_STANDARD_VERSION : INSERT_INSTRUMENT_VERSION);
    insert.Bind(v.uuid).Bind(v.isStandard ? v.standard.identifier : v.instrument.tag);
    // A first version supersedes nothing; its empty text is bound through the variant that can
    // store null.
    insert.BindTextOrNull(v.supersedes);
    insert.Bind(v.generation);
    if (v.isStandard) {
        const Standard& s = v.standard;
        insert.Bind(s.description).Bind(s.serialNumber).Bind(s.calibrationDate).Bind(s.dueDate).Bind(s.uncertainty);
    } else {
        const Instrument& i = v.instrument;
        insert.Bind(i.description)
            .Bind(i.location)
            .Bind(i.intervalMonths)
            .Bind(i.tolerance.amount)
            .Bind(NameOf(i.tolerance.unit));
    }
    insert.Run();
    InsertStoreAudit(v.audit);
}

// Problems with the input are refused before the lock is taken or the database touched. Whether
// the version changes anything can only be judged later, against the current one.
void SqlStore::SetInstrument(const Instrument& instrument, const Change& change) {
    const std::vector<std::string> reasons = InstrumentProblems(instrument, change);
    if (!reasons.empty()) {
        throw StoreError(ErrorKind::Refused, RefusalText("The instrument cannot be recorded:", reasons));
    }
    // The trimmed tag is used for the lookup, the stored version and the audit subject alike. If
    // one of them used the raw text, " TT-1" could start a second chain beside "TT-1".
    const std::string tag = Trimmed(instrument.tag);
    Guarded("setting instrument " + tag, [&] {
        const std::lock_guard lock(mutex_);
        return Write([&] {
            // Read inside the same Write and under the same lock as the insert, so no other caller
            // of this store can add a version in between and leave two that supersede the same
            // one.
            const std::optional<RegisterVersion> current = CurrentVersion(false, tag);
            RegisterVersion v;
            v.uuid = check::NewUuid();
            v.instrument = instrument;
            v.instrument.tag = tag;
            // Whatever the caller passed here is dropped, as VersionFromRow fills both from the
            // audit entry on reading.
            v.instrument.changedAt.clear();
            v.instrument.changedBy.clear();
            const std::string detail = InstrumentChange(current, v.instrument);
            // A first version cannot be refused here, because its detail lists every field.
            Refuse(detail.empty(), "this version changes nothing: it is the same as the current one");
            // Links the new version to the one it replaces: if the current one has generation 3,
            // the new one gets 4 and names its uuid. Without a current version both members keep
            // their defaults.
            if (current) {
                v.supersedes = current->uuid;
                v.generation = current->generation + 1;
            }
            v.audit = NewAuditEntry("set-instrument", change);
            // Subject and version uuid tie the audit entry to the register row that InsertVersion
            // writes with it.
            v.audit.subject = tag;
            v.audit.versionUuid = v.uuid;
            v.audit.detail = detail;
            InsertVersion(v);
            // The value carries no meaning; the result of the call is not used.
            return 0;
        });
    });
}

// Takes the same steps as SetInstrument, in the same order, for a standard keyed by its trimmed
// identifier.
void SqlStore::SetStandard(const Standard& standard, const Change& change) {
    const std::vector<std::string> reasons = StandardProblems(standard, change);
    if (!reasons.empty()) {
        throw StoreError(ErrorKind::Refused, RefusalText("The standard cannot be recorded:", reasons));
    }
    const std::string identifier = Trimmed(standard.identifier);
    Guarded("setting standard " + identifier, [&] {
        const std::lock_guard lock(mutex_);
        return Write([&] {
            const std::optional<RegisterVersion> current = CurrentVersion(true, identifier);
            RegisterVersion v;
            // InsertVersion chooses the statement and the fields to bind by this flag, so it must
            // be set before the insert.
            v.isStandard = true;
            v.uuid = check::NewUuid();
            v.standard = standard;
            v.standard.identifier = identifier;
            v.standard.changedAt.clear();
            v.standard.changedBy.clear();
            const std::string detail = StandardChange(current, v.standard);
            Refuse(detail.empty(), "this version changes nothing: it is the same as the current one");
            if (current) {
                v.supersedes = current->uuid;
                v.generation = current->generation + 1;
            }
            v.audit = NewAuditEntry("set-standard", change);
            v.audit.subject = identifier;
            v.audit.versionUuid = v.uuid;
            v.audit.detail = detail;
            InsertVersion(v);
            return 0;
        });
    });
}

// An empty text lists every current instrument.
std::vector<Instrument> SqlStore::ListInstruments(std::string_view text) {
    const std::lock_guard lock(mutex_);
    return Guarded("listing instruments", [&] {
        return Read([&] {
            Statement list(*db_, CurrentInstrumentsStatement(false, !text.empty()));
            // The placeholders exist only in the filtered form of the statement, so this condition
            // must match the flag passed above. The same pattern is bound three times, once for
            // each placeholder.
            if (!text.empty()) {
                const std::string pattern = ContainsPattern(text);
                list.Bind(pattern).Bind(pattern).Bind(pattern);
            }
            std::vector<Instrument> instruments;
            // The vector returned by ReadVersions lives until the loop ends, so its instruments
            // can be moved out instead of copied.
            for (RegisterVersion& v : ReadVersions(list, false)) {
                instruments.push_back(std::move(v.instrument));
            }
            return instruments;
        });
    });
}

// Trims the tag as SetInstrument does, so surrounding blanks do not hide an instrument. An unknown
// tag gives nullopt, not an error.
std::optional<Instrument> SqlStore::FindInstrument(std::string_view tag) {
    const std::string key = Trimmed(tag);
    const std::lock_guard lock(mutex_);
    return Guarded("reading instrument " + key, [&] {
        return Read([&]() -> std::optional<Instrument> {
            std::optional<RegisterVersion> v = CurrentVersion(false, key);
            return v ? std::optional<Instrument>(std::move(v->instrument)) : std::nullopt;
        });
    });
}

std::vector<Standard> SqlStore::ListStandards() {
    const std::lock_guard lock(mutex_);
    return Guarded("listing standards", [&] {
        return Read([&] {
            Statement list(*db_, CurrentStandardsStatement(false));
            std::vector<Standard> standards;
            for (RegisterVersion& v : ReadVersions(list, true)) {
                standards.push_back(std::move(v.standard));
            }
            return standards;
        });
    });
}

// Trims the identifier as SetStandard does; an unknown one gives nullopt.
std::optional<Standard> SqlStore::FindStandard(std::string_view identifier) {
    const std::string key = Trimmed(identifier);
    const std::lock_guard lock(mutex_);
    return Guarded("reading standard " + key, [&] {
        return Read([&]() -> std::optional<Standard> {
            std::optional<RegisterVersion> v = CurrentVersion(true, key);
            return v ? std::optional<Standard>(std::move(v->standard)) : std::nullopt;
        });
    });
}

// Joins each current instrument with its latest check and its last pass, works out the due date in
// code, and then filters, sorts and cuts the list, in that order.
std::vector<InstrumentStatus> SqlStore::Statuses(const StatusQuery& query) {
    if (!check::IsIsoDate(query.today)) {
        throw StoreError(ErrorKind::Refused,
                         name_ + ": the due list needs today's date as YYYY-MM-DD, not \"" + query.today + "\"");
    }
    const std::lock_guard lock(mutex_);
    std::vector<InstrumentStatus> statuses = Guarded("listing what is due", [&] {
        return Read([&] {
            Statement list(*db_, StatusesStatement(!query.text.empty()));
            if (!query.text.empty()) {
                const std::string pattern = ContainsPattern(query.text);
                list.Bind(pattern).Bind(pattern).Bind(pattern);
            }
            std::vector<InstrumentStatus> rows;
            // The row starts with the instrument columns VersionFromRow expects. The job columns
            // follow from kJob to kJob + 9, and kJob + 10 holds the start of the last passed
            // check.
            constexpr int kJob = INSTRUMENT_COLUMN_COUNT;
            while (list.Step()) {
                InstrumentStatus status;
                status.instrument = VersionFromRow(list, false).instrument;
                // A null job uuid means the instrument has no check to show, so lastCheck stays
                // unset and the other job columns are not read.
                if (!list.IsNull(kJob)) {
                    JobSummary s;
                    s.uuid = list.Text(kJob);
                    s.certificateNumber = list.Text(kJob + 1);
                    s.tag = list.Text(kJob + 2);
                    s.description = list.Text(kJob + 3);
                    s.location = list.Text(kJob + 4);
                    s.technician = list.Text(kJob + 5);
                    s.startTime = list.Text(kJob + 6);
                    s.endTime = list.Text(kJob + 7);
                    s.verdict = Enum<check::Verdict>(list.Text(kJob + 8), "verdict", s.uuid);
                    s.revisions = static_cast<int>(list.Int(kJob + 9));
                    status.lastCheck = std::move(s);
                }
                // Read apart from the last check and whatever its verdict, because the due date
                // counts from a pass. Null leaves lastPassDate empty, which DueOn receives as it
                // is.
                if (!list.IsNull(kJob + 10)) {
                    // The local date the check started, as the laptop that ran it wrote it.
                    status.lastPassDate = list.Text(kJob + 10).substr(0, 10);
                }
                const DueState due =
                    DueOn(status.lastPassDate, status.instrument.intervalMonths, query.today, query.withinDays);
                // The due date does not exist in the database row, so this filter has to run here
                // and not in the statement.
                if (query.dueOnly && !due.dueWithin) {
                    continue;
                }
                status.dueDate = due.dueDate;
                status.overdue = due.overdue;
                rows.push_back(std::move(status));
            }
            return rows;
        });
    });
    // Never passed first of all, then soonest due; YYYY-MM-DD sorts as the dates do.
    std::sort(statuses.begin(), statuses.end(), [](const InstrumentStatus& a, const InstrumentStatus& b) {
        // False sorts before true, so an empty due date comes first; equal due dates fall back to
        // the tag, which keeps the order steady between calls.
        return std::make_tuple(!a.dueDate.empty(), a.dueDate, a.instrument.tag) <
               std::make_tuple(!b.dueDate.empty(), b.dueDate, b.instrument.tag);
    });
    // Cutting after the sort keeps the most urgent entries: with 40 rows and a limit of 10, the 10
    // that sort first remain. A limit of zero or less means no limit.
    if (query.limit > 0 && statuses.size() > static_cast<std::size_t>(query.limit)) {
        statuses.resize(static_cast<std::size_t>(query.limit));
    }
    return statuses;
}

// ReadAuditHead takes the leading columns and the rest are read here from column 6 on, so the
// select and both readers must agree on the order. Entries come back in the order of the
// statement.
std::vector<AuditEntry> SqlStore::StoreAuditTrail() {
    const std::lock_guard lock(mutex_);
    return Guarded("reading the register's audit trail", [&] {
        return Read([&] {
            Statement read(*db_, SELECT_STORE_AUDIT);
            std::vector<AuditEntry> entries;
            while (read.Step()) {
                AuditEntry e = ReadAuditHead(read);
                e.subject = read.Text(6);
                e.versionUuid = read.Text(7);
                e.detail = read.Text(8);
                e.reason = read.Text(9);
                e.programVersion = read.Text(10);
                entries.push_back(std::move(e));
            }
            return entries;
        });
    });
}

}  // namespace records::detail
