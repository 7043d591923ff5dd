#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "call_args.h"
#include "http_test_fixture.h"

namespace vantrel {
namespace {

using testing::HttpFacilityTest;
using testing::RecordingReply;

TEST_F(HttpFacilityTest, BodyArrivesInPiecesAndEnds) {
  const auto head = send("POST", server.url("/pieces"));
  std::string text;
  for (const auto& piece : read_all(head)) text += piece;
  EXPECT_EQ(text, "one,two,three");
  // The body handle is released after the end.
  auto reply = std::make_shared<RecordingReply>();
  http->read_body(head["rid"], "pet", reply);
  EXPECT_TRUE(wait(reply)->error);
}

// A head that waits for the whole body brings it in the same answer, up to the limit.
TEST_F(HttpFacilityTest, HeadWaitsForTheWholeBodyWhenAsked) {
  const auto whole = wait(fetch({"POST", server.url("/pieces"), {}, {}}, "pet", true))->result;
  EXPECT_EQ(whole["status"], 200);
  EXPECT_EQ(whole["end"], true);
  EXPECT_EQ(read_all(whole), std::vector<std::string>{"one,two,three"});

  // A body past the limit: the head comes with what arrived, the rest is read as usual.
  const auto large = wait(fetch({"POST", server.url("/large"), {}, {}}, "pet", true))->result;
  ASSERT_TRUE(large.contains("body")) << large.dump();
  EXPECT_FALSE(large.contains("end"));
  EXPECT_GE(base64_decode(large["body"].get<std::string>())->size(), HttpFacility::kWholeBodyLimit);
  std::size_t total = 0;
  for (const auto& piece : read_all(large)) total += piece.size();
  EXPECT_EQ(total, 1536u * 1024u);
}

// The page names a request by its own number until the head is answered.
TEST_F(HttpFacilityTest, AHandleNamesOneWaitingRequestOfItsWindow) {
  const auto first = fetch({"POST", server.url("/no-head"), {}, {}});
  const auto taken = handle;
  try {
    http->fetch({"POST", server.url("/echo"), {}, {}}, taken, "pet", false, std::make_shared<RecordingReply>());
    ADD_FAILURE() << "a handle in use was taken again";
  } catch (const CallError& error) {
    EXPECT_EQ(error.what(), "request handle " + std::to_string(taken) + " is already in use");
  }
  // The other window has handles of its own, and a handle is free again once its head is answered.
  for (const auto* owner : {"panel", "panel"}) {
    auto reply = std::make_shared<RecordingReply>();
    http->fetch({"POST", server.url("/echo"), {}, {}}, taken, owner, true, reply);
    EXPECT_EQ(wait(reply)->result.value("status", 0), 200) << reply->error.value_or("");
  }
  http->cancel(taken, "pet");
  EXPECT_EQ(wait(first)->error, "Request cancelled");
}

TEST_F(HttpFacilityTest, CancellingTheRequestAndTheBody) {
  // While the head is awaited.
  const auto sending = fetch({"POST", server.url("/no-head"), {}, {}});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  http->cancel(handle, "panel");  // another window's handle of the same number names nothing
  http->cancel(handle, "pet");
  EXPECT_EQ(wait(sending)->error, "Request cancelled");

  // While the head waits for a body that does not end.
  const auto whole = fetch({"POST", server.url("/hang"), {}, {}}, "pet", true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(whole->answered);
  http->cancel(handle, "pet");
  EXPECT_EQ(wait(whole)->error, "Request cancelled");

  // Mid-body: the waiting read fails, the handle is gone.
  const auto head = send("POST", server.url("/hang"));
  std::string first;
  if (head.contains("body")) {
    const auto bytes = base64_decode(head["body"].get<std::string>()).value();
    first.assign(bytes.begin(), bytes.end());
  } else {
    auto reply = std::make_shared<RecordingReply>();
    http->read_body(head["rid"], "pet", reply);
    wait(reply);
    first.assign(reply->bytes.begin(), reply->bytes.end() - 1);
  }
  EXPECT_EQ(first, "data: first\n\n");
  auto waiting = std::make_shared<RecordingReply>();
  http->read_body(head["rid"], "pet", waiting);
  http->cancel_body(head["rid"], "pet");
  EXPECT_EQ(wait(waiting)->error, "Request cancelled");
}

// Every kind of request a page can leave behind is released when its page goes,
// and only that page's requests.
TEST_F(HttpFacilityTest, ReleasingAPageFreesEveryRequestItLeftOpen) {
  const auto head_of = [this](const std::string& path, const std::string& owner) {
    return wait(fetch({"POST", server.url(path), {}, {}}, owner))->result;
  };
  // The other window's request lives on.
  const auto kept = head_of("/hang", "pet");
  ASSERT_TRUE(kept.contains("rid"));

  struct Kind {
    const char* name;
    std::function<std::shared_ptr<RecordingReply>()> leave;  // answers a call still waiting, if any
  };
  const std::vector<Kind> kinds = {
      {"sent, the head never comes",
       [&] {
         return fetch({"POST", server.url("/no-head"), {}, {}}, "panel");
       }},
      {"sent, the head waits for a body that never ends",
       [&] {
         return fetch({"POST", server.url("/hang"), {}, {}}, "panel", true);
       }},
      {"a stream never read",
       [&] {
         head_of("/hang", "panel");
         return nullptr;
       }},
      {"a stream with a read waiting",
       [&] {
         const auto head = head_of("/hang", "panel");
         if (!head.contains("body")) {  // the first piece: take it, so that the next read waits
           auto first = std::make_shared<RecordingReply>();
           http->read_body(head["rid"], "panel", first);
           wait(first);
         }
         auto reply = std::make_shared<RecordingReply>();
         http->read_body(head["rid"], "panel", reply);
         return reply;
       }},
      {"a finished body never read",
       [&] {
         head_of("/pieces", "panel");
         return nullptr;
       }},
      {"a body read half way",
       [&] {
         const auto head = head_of("/pieces", "panel");
         auto reply = std::make_shared<RecordingReply>();
         http->read_body(head["rid"], "panel", reply);
         wait(reply);
         return nullptr;
       }},
      {"no content", [&] {
         head_of("/no-content", "panel");
         return nullptr;
       }}};

  for (const auto& kind : kinds) {
    const auto waiting = kind.leave();
    http->release("panel");
    if (waiting) {
      EXPECT_EQ(wait(waiting)->error, "Request cancelled") << kind.name;
    }
    for (int i = 0; i < 400 && http->open_transfers() > 1; ++i) {
      platform.run_posted();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(http->open_transfers(), 1u) << kind.name;
  }

  // A handle answers only to the window that made it.
  auto foreign = std::make_shared<RecordingReply>();
  http->read_body(kept["rid"], "panel", foreign);
  EXPECT_EQ(wait(foreign)->error, "unknown body handle " + std::to_string(kept["rid"].get<std::uint64_t>()));
  http->release("pet");
  for (int i = 0; i < 400 && http->open_transfers() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(http->open_transfers(), 0u);
}

TEST_F(HttpFacilityTest, StopsCleanlyWithBodiesNobodyRead) {
  send("POST", server.url("/hang"));
  send("POST", server.url("/pieces"));
  read_all(send("POST", server.url("/set-cookie")));
  ::testing::internal::CaptureStderr();
  http.reset();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  std::ifstream in(folder / ".cookies");
  const std::string jar{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(jar.find("abc123"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
