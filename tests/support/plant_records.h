// A small plant in a record store, for the records window's tests on both systems: three
// instruments of the register (one whose last check failed long after its last pass, one passed
// today, one never checked), two standards (one expired), and the jobs with their certificates,
// one of them revised. Each certificate's bytes differ, so a wrong revision opened shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/job.h"
#include "records/store.h"
#include "records/times.h"

namespace plant_records {

inline std::vector<std::uint8_t> Pdf(const std::string& body) {
    const std::string text = "%PDF-1.4\n% " + body + "\n%%EOF\n";
    return {text.begin(), text.end()};
}

inline check::CheckJob Job(const std::string& tag, const std::string& start, check::Verdict verdict) {
    check::CheckJob job = check::NewJob(start, "2.0.1.1");
    job.tag = tag;
    job.technician = "Ada Lovelace";
    job.standard = {"DB-07", "SN 4711", "2099-12-31"};
    job.endTime = start;
    job.results.verdict.verdict = verdict;
    return job;
}

inline records::Instrument Instrument(const std::string& tag, const std::string& description,
                                      const std::string& location, int intervalMonths) {
    records::Instrument instrument;
    instrument.tag = tag;
    instrument.description = description;
    instrument.location = location;
    instrument.intervalMonths = intervalMonths;
    return instrument;
}

inline records::Standard Standard(const std::string& identifier, const std::string& serialNumber,
                                  const std::string& calibrationDate, const std::string& dueDate) {
    records::Standard standard;
    standard.identifier = identifier;
    standard.description = "Dry block";
    standard.serialNumber = serialNumber;
    standard.calibrationDate = calibrationDate;
    standard.dueDate = dueDate;
    standard.uncertainty = "\u00B10.05 \u00B0C (k=2)";
    return standard;
}

struct Plant {
    std::string today;       // YYYY-MM-DD
    std::string revisedJob;  // TT-101's last job, whose certificate has a second revision
    std::string firstRevision;
    std::string secondRevision;
    std::vector<std::uint8_t> secondPdf;
};

// TT-101 passed in 2020 and failed in 2021 (revised since): overdue. TT-102 passed today. PT-7 was
// never checked: overdue. DB-07 is valid until 2099, DB-OLD expired in 2020.
inline Plant Fill(records::Store& store) {
    Plant plant;
    plant.today = records::LocalTimeNow().substr(0, 10);
    const records::Change change{"Ada Lovelace", ""};
    store.SetInstrument(Instrument("TT-101", "Reactor inlet", "Hall 3", 12), change);
    store.SetInstrument(Instrument("TT-102", "Boiler feed", "Hall 1", 12), change);
    store.SetInstrument(Instrument("PT-7", "Cooling water", "Roof", 24), change);
    store.SetStandard(Standard("DB-07", "SN 4711", "2026-01-10", "2099-12-31"), change);
    store.SetStandard(Standard("DB-OLD", "SN 12", "2019-01-31", "2020-01-31"), change);

    store.StoreJob(Job("TT-101", "2020-03-02T09:00:00+01:00", check::Verdict::Pass), Pdf("TT-101 2020"), change);
    const check::CheckJob failed = Job("TT-101", "2021-04-06T10:30:00+01:00", check::Verdict::Fail);
    plant.revisedJob = failed.certificateNumber;
    plant.firstRevision = store.StoreJob(failed, Pdf("TT-101 2021 first"), change).uuid;
    plant.secondPdf = Pdf("TT-101 2021 second");
    plant.secondRevision =
        store.StoreRevision(plant.firstRevision, plant.secondPdf, {"Ada Lovelace", "The ambient was missing."}).uuid;
    store.StoreJob(Job("TT-102", records::LocalTimeNow(), check::Verdict::Pass), Pdf("TT-102 today"), change);
    return plant;
}

}  // namespace plant_records
