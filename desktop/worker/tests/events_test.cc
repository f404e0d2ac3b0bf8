// The wire form of the worker's status and job events: every key, in order.
#include <gtest/gtest.h>

#include "desktop/events/recording_sink.h"
#include "desktop/worker/events.h"
#include "desktop/worker/status.h"

namespace velloran_desktop::worker {
namespace {

TEST(WorkerEvents, StatusAlwaysHasAllThreeKeys) {
  // A default Status is idle. Absent optionals come out as JSON null, never as missing keys.
  EXPECT_EQ(to_json(Status{}).dump(), R"({"state":"idle","message":null,"model":null})");
  EXPECT_EQ(to_json(Status{"ready", std::nullopt, "good"}).dump(),
            R"({"state":"ready","message":null,"model":"good"})");
  EXPECT_EQ(to_json(Status{"error", "NO_MODEL", std::nullopt}).dump(),
            R"({"state":"error","message":"NO_MODEL","model":null})");
}

TEST(WorkerEvents, SetStatusStoresThenEmits) {
  RecordingSink sink;
  SharedStatus shared;
  set_status(sink, shared, "error", "broken", "best");
  // Both halves are checked: the value stored in the shared status and the single event emitted,
  // whose payload is to_json of that same status.
  EXPECT_EQ(shared.get(), (Status{"error", "broken", "best"}));
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].name, "engine:status");
  EXPECT_EQ(sink.events()[0].payload.dump(),
            R"({"state":"error","message":"broken","model":"best"})");
}

TEST(WorkerEvents, Payloads) {
  EXPECT_EQ(job_start_json(7).dump(), R"({"id":7})");
  // The keys follow the ProgressEvent's fields in order: id, done, total, elapsedMs, etaMs. An
  // absent estimate is null.
  EXPECT_EQ(to_json(ProgressEvent{7, 2, 10, 15, std::nullopt}).dump(),
            R"({"id":7,"done":2,"total":10,"elapsedMs":15,"etaMs":null})");
  EXPECT_EQ(to_json(ProgressEvent{7, 5, 10, 15, 900}).dump(),
            R"({"id":7,"done":5,"total":10,"elapsedMs":15,"etaMs":900})");
  // done's second argument maps in order to outPath, suggestedName, segments, keptOriginal and
  // elapsedMs. An empty keptOriginal is an empty array, and error stays null on success.
  EXPECT_EQ(to_json(ResultEvent::done(7, {"/o/a.de.txt", "a.de.txt", 3, {}, 40})).dump(),
            R"({"id":7,"ok":true,"cancelled":false,"result":{"outPath":"/o/a.de.txt",)"
            R"("suggestedName":"a.de.txt","segments":3,"keptOriginal":[],"elapsedMs":40},"error":null})");
  EXPECT_EQ(to_json(ResultEvent::done(7, {"/o", "o", 3, {0, 2}, 1})).at("result").at("keptOriginal").dump(),
            "[0,2]");
  // Cancelled and failed results both carry a null result. Only the cancelled flag or the error
  // text tells them apart.
  EXPECT_EQ(to_json(ResultEvent::cancelled_job(7)).dump(),
            R"({"id":7,"ok":false,"cancelled":true,"result":null,"error":null})");
  EXPECT_EQ(to_json(ResultEvent::failed(7, "NO_MODEL")).dump(),
            R"({"id":7,"ok":false,"cancelled":false,"result":null,"error":"NO_MODEL"})");
  // Quick results have no cancelled key. On failure the text is null rather than empty.
  EXPECT_EQ(to_json(QuickEvent::translated(8, "Hallo")).dump(),
            R"({"id":8,"ok":true,"text":"Hallo","error":null})");
  EXPECT_EQ(to_json(QuickEvent::failed(8, "no")).dump(),
            R"({"id":8,"ok":false,"text":null,"error":"no"})");
}

}  // namespace
}  // namespace velloran_desktop::worker
