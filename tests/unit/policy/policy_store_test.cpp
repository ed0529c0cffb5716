/*
 * Takes signed policies from publishing to storage, export and use on another copy of the program.
 * Documents come from policy_publish on the fixture's state, which needs become_admin first, and
 * go to apply_signed_policy on a second state that has no key and relies on the signature. Each
 * state keeps one document in its settings table, and its version decides what may replace it. The
 * fetch tests add a local server and the internet settings to the same path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "db/connection.hpp"
#include "policy/admin_key.hpp"
#include "policy/policy_store.hpp"
#include "policy/signed_policy.hpp"
#include "policy_fixture.hpp"
#include "support/loopback_server.hpp"
#include "test_keys.hpp"
#include "util/json_text.hpp"

namespace norvala::policy {
namespace {

using nlohmann::json;
using testing::read_bytes;

class PolicyStoreTest : public testing::PolicyTest {
 protected:
  // A failed ASSERT leaves this helper but not the calling test, which then goes on and fails
  // again in publish.
  void become_admin() { ASSERT_TRUE(admin_import_key(state(), NORVALA_TEST_ADMIN_KEY)); }

  json publish(const json& published, const std::string& url = "") {
    Result<json> document = policy_publish(state(), published, url);
    EXPECT_TRUE(document.has_value()) << document.error();
    // On failure the test continues with a null document instead of reading a value that is not
    // there.
    return document.value_or(json());
  }

  static std::optional<std::string> stored_text(state::AppState& s) {
    // The connection is shared, so db_mutex is held while it is used; the caller must not hold it
    // already.
    const std::lock_guard lock(s.db_mutex);
    return get_setting(*s.db, "policy");
  }

  // Writes past the signature and version checks, which is how the tests plant documents that
  // apply_signed_policy would refuse.
  static void store_text(state::AppState& s, const std::string& text) {
    const std::lock_guard lock(s.db_mutex);
    ASSERT_TRUE(s.db->execute("INSERT OR REPLACE INTO settings(key,value) VALUES('policy',?)", text));
  }

  // Another copy of the program: its own data folder and database, no administrator key.
  std::shared_ptr<state::AppState> copy() { return make_state("copy"); }
};

TEST_F(PolicyStoreTest, NewDatabaseHasNoPolicy) {
  EXPECT_EQ(util::json_text(policy_status(state())), R"({"policy_url":"","published":{},"version":0})");
  EXPECT_FALSE(stored_policy(state()).has_value());
  // Two layers to tell apart: the outer result reports failure, while an empty optional inside a
  // success means that nothing was fetched.
  const Result<std::optional<json>> fetched = policy_fetch(state());
  ASSERT_TRUE(fetched.has_value());
  EXPECT_FALSE(fetched->has_value());
  EXPECT_EQ(policy_export(state(), file("out.json")).error(), "Политика ещё не опубликована");
  EXPECT_FALSE(std::filesystem::exists(file("out.json")));
  EXPECT_EQ(policy_publish(state(), json::object(), "").error(), "Нужен ключ администратора");
}

TEST_F(PolicyStoreTest, PublishCountsVersionsAndACopyAppliesThem) {
  become_admin();
  // This address is just stored and shown in the status; nothing in this test connects to it.
  const json first = publish({{"cloud", false}}, "http://127.0.0.1:1/p.json");
  const json second = publish({{"cloud", true}, {"sys:gpu", false}}, "http://127.0.0.1:1/p.json");

  EXPECT_EQ(first["norvala_policy"], 2);
  EXPECT_EQ(payload_version(*verify_signed_policy(first)), 1);
  // Publishing counts on from the stored version: none counts as 0, so the first document gets 1
  // and the second 2.
  EXPECT_EQ(payload_version(*verify_signed_policy(second)), 2);
  EXPECT_EQ(stored_text(state()), util::json_text(second));
  const json status = policy_status(state());
  EXPECT_EQ(status["version"], 2);
  EXPECT_EQ(status["published"], json({{"cloud", true}, {"sys:gpu", false}}));
  EXPECT_EQ(status["policy_url"], "http://127.0.0.1:1/p.json");
  EXPECT_TRUE(status["issued_at"].is_string());

  auto other = copy();
  // The copy holds no administrator key; checking a signature takes the public half alone.
  const Result<json> applied_first = apply_signed_policy(*other, first);
  ASSERT_TRUE(applied_first.has_value()) << applied_first.error();
  EXPECT_EQ((*applied_first)["version"], 1);
  EXPECT_EQ(policy_status(*other), *applied_first);
  const Result<json> applied_second = apply_signed_policy(*other, second);
  ASSERT_TRUE(applied_second.has_value()) << applied_second.error();
  EXPECT_EQ(policy_status(*other)["version"], 2);

  // Older is refused and the newer stays; the same version again is accepted and stored.
  EXPECT_EQ(apply_signed_policy(*other, first).error(), "Эта политика старее уже применённой");
  EXPECT_EQ(stored_text(*other), util::json_text(second));
  json again = second;
  // The note lies outside the signed payload, so the signature still fits while the stored text
  // differs. This shows that an equal version is written again and not skipped.
  again["note"] = "kept when stored";
  ASSERT_TRUE(apply_signed_policy(*other, again).has_value());
  EXPECT_EQ(stored_text(*other), util::json_text(again));
}

TEST_F(PolicyStoreTest, RefusedDocumentsLeaveTheStoredOne) {
  become_admin();
  const json document = publish({{"code", false}});
  auto other = copy();
  ASSERT_TRUE(apply_signed_policy(*other, document));

  json changed = document;
  std::string payload = changed["payload"];
  // Turns "false" into "False", a change of one byte that also breaks the JSON. The expected
  // message is about the signature, so that is checked before the payload is parsed.
  payload[payload.find("false")] = 'F';
  changed["payload"] = payload;
  json short_signature = document;
  // 126 hex digits still decode to 63 whole bytes, so the length must be checked; the 127 digits
  // below leave one without its pair.
  short_signature["signature"] = document["signature"].get<std::string>().substr(0, 126);
  json odd_signature = document;
  odd_signature["signature"] = document["signature"].get<std::string>().substr(0, 127);

  EXPECT_EQ(apply_signed_policy(*other, changed).error(), "Подпись не принадлежит администратору Norvala");
  EXPECT_EQ(apply_signed_policy(*other, short_signature).error(), "Повреждённая подпись");
  EXPECT_EQ(apply_signed_policy(*other, odd_signature).error(), "Повреждённая подпись");
  EXPECT_EQ(apply_signed_policy(*other, json("text")).error(), "Нет содержимого политики");
  // One check after all four refusals is enough, since any of them could have disturbed the stored
  // text.
  EXPECT_EQ(stored_text(*other), util::json_text(document));
}

TEST_F(PolicyStoreTest, PayloadWithoutVersionCountsAsZero) {
  // Signs by hand, because policy_publish numbers its documents and could not produce one without
  // a version.
  const SigningKey key = testing::key_from_hex(testing::build_key_hex());
  const std::string payload = R"({"policy_url":"","published":{"cloud":false}})";
  // The signature covers the exact bytes of the payload, which is why the payload travels as a
  // string and not as nested JSON. The format number is absent and the document is still accepted.
  const json unversioned = {{"payload", payload}, {"signature", encode_hex(key.sign(payload))}};

  const Result<json> applied = apply_signed_policy(state(), unversioned);
  ASSERT_TRUE(applied.has_value()) << applied.error();
  const json status = policy_status(state());
  // The status shows the payload as it was signed and does not fill in a zero.
  EXPECT_FALSE(status.contains("version"));
  EXPECT_EQ(status["published"], json({{"cloud", false}}));

  // Once a numbered policy is applied, the unversioned one is older.
  become_admin();
  // Gets version 1, counted from the missing version as 0; the unversioned document, being 0, is
  // then older.
  publish(json::object());
  EXPECT_EQ(apply_signed_policy(state(), unversioned).error(), "Эта политика старее уже применённой");
}

TEST_F(PolicyStoreTest, ATamperedStoredDocumentCountsAsAbsentButStillExports) {
  become_admin();
  const json document = publish({{"cloud", false}});
  json tampered = document;
  std::string payload = tampered["payload"];
  // The payload stays valid JSON, so the signature alone gives the change away.
  payload.replace(payload.find("false"), 5, "true");
  tampered["payload"] = payload;
  store_text(state(), util::json_text(tampered));

  EXPECT_EQ(policy_status(state())["version"], 0);
  ASSERT_TRUE(policy_export(state(), file("tampered.json")));
  EXPECT_EQ(json::parse(read_bytes(file("tampered.json"))), tampered);
  // The number is 1 and not 2, because the tampered document counts as version 0 when the next one
  // is chosen.
  EXPECT_EQ(payload_version(*verify_signed_policy(publish(json::object()))), 1);

  store_text(state(), "not json");
  EXPECT_FALSE(stored_policy(state()).has_value());
  EXPECT_EQ(policy_status(state())["version"], 0);
}

TEST_F(PolicyStoreTest, ExportedFileAppliesOnAnotherCopy) {
  become_admin();
  const json document = publish({{"sys:office", true}, {"имя", "значение"}}, "http://127.0.0.1:9/policy");
  ASSERT_TRUE(policy_export(state(), file("policy.json")));

  const std::string text = read_bytes(file("policy.json"));
  EXPECT_EQ(text, "{\n  \"norvala_policy\": 2,\n  \"payload\": " + json(document["payload"]).dump(-1, ' ', false) +
                      ",\n  \"signature\": \"" + document["signature"].get<std::string>() + "\"\n}");

  auto other = copy();
  const Result<json> applied = apply_signed_policy(*other, json::parse(text));
  ASSERT_TRUE(applied.has_value()) << applied.error();
  // The whole status must match the publisher's, address and time of issue included.
  EXPECT_EQ(*applied, policy_status(state()));

  // The file's former content is replaced; a folder in the way gives the system's text.
  ASSERT_TRUE(policy_export(state(), file("policy.json")));
  EXPECT_EQ(read_bytes(file("policy.json")), text);
  EXPECT_EQ(policy_export(state(), file("")).error(), "Это папка (os error 21)");
}

TEST_F(PolicyStoreTest, ConcurrentApplicationsEndOnTheNewest) {
  become_admin();
  std::vector<json> documents;
  for (int i = 0; i < 8; ++i) documents.push_back(publish({{"round", i}}));
  // A fixed seed keeps the shuffled order the same from run to run, though the threads may still
  // overlap differently.
  std::shuffle(documents.begin(), documents.end(), std::mt19937{7});

  auto other = copy();
  std::vector<std::thread> threads;
  for (const json& document : documents) {
    // Each thread gets its own copy of the document. The result is dropped because an older
    // version may rightly be refused, depending on which thread comes first.
    threads.emplace_back([&other, document] { (void)apply_signed_policy(*other, document); });
  }
  for (std::thread& thread : threads) thread.join();
  // Holds for every order of the threads only if comparing versions and storing form one step;
  // otherwise version 5, checked early, could overwrite 8.
  EXPECT_EQ(policy_status(*other)["version"], 8);
}

class PolicyFetchTest : public PolicyStoreTest {
 protected:
  void allow_internet(state::AppState& s, bool allowed) {
    // Changes a copy of the settings and puts it back whole, so the other settings keep their
    // values.
    state::CoreSettings settings = state::settings_snapshot(s);
    settings.allow_internet = allowed;
    state::replace_settings(s, settings);
  }

  norvala::testing::LoopbackServer m_server;
};

TEST_F(PolicyFetchTest, FetchesFromTheAppliedAddressOnlyWithInternetAccess) {
  become_admin();
  const std::string url = m_server.url("/policy.json");
  const json first = publish({{"cloud", true}}, url);
  const json second = publish({{"cloud", false}}, url);
  // The server offers version 2 while the copy applies version 1, whose payload carries the
  // address to fetch from.
  m_server.reply("GET", "/policy.json", norvala::testing::Reply::json(200, export_text(second)));

  auto other = copy();
  ASSERT_TRUE(apply_signed_policy(*other, first));

  allow_internet(*other, false);
  Result<std::optional<json>> fetched = policy_fetch(*other);
  ASSERT_TRUE(fetched.has_value()) << fetched.error();
  // Forbidden internet access is not an error: the call succeeds with nothing fetched, and no
  // request reaches the server.
  EXPECT_FALSE(fetched->has_value());
  EXPECT_TRUE(m_server.requests().empty());
  EXPECT_EQ(policy_status(*other)["version"], 1);

  allow_internet(*other, true);
  fetched = policy_fetch(*other);
  ASSERT_TRUE(fetched.has_value()) << fetched.error();
  ASSERT_TRUE(fetched->has_value());
  EXPECT_EQ((**fetched)["version"], 2);
  // The answer is the new status, not the document that was downloaded.
  EXPECT_EQ(policy_status(*other), **fetched);
  ASSERT_EQ(m_server.requests().size(), 1u);
  EXPECT_EQ(m_server.requests()[0].header("User-Agent"), "Norvala/1.0");

  // The same version again is stored and answered, not skipped.
  fetched = policy_fetch(*other);
  ASSERT_TRUE(fetched.has_value() && fetched->has_value());
  EXPECT_EQ((**fetched)["version"], 2);
}

TEST_F(PolicyFetchTest, FetchFailuresAndTheAdministratorOverride) {
  become_admin();
  const std::string url = m_server.url("/policy.json");
  // Storing the policy on this state also gives it the address, so the administrator's own copy
  // does the fetching here.
  publish(json::object(), url);
  allow_internet(state(), false);

  // The administrator's unrestricted mode opens internet access for the fetch.
  state::CoreSettings settings = state::settings_snapshot(state());
  // allow_internet stays false, so the requests below get out through this flag alone.
  settings.admin_unrestricted = true;
  state::replace_settings(state(), settings);

  m_server.reply("GET", "/policy.json", norvala::testing::Reply::text(404, "<html>not here</html>"));
  const Result<std::optional<json>> not_json = policy_fetch(state());
  ASSERT_FALSE(not_json.has_value());
  EXPECT_EQ(not_json.error(), "Неверный JSON в строке 1, столбце 1");
  EXPECT_EQ(m_server.requests().size(), 1u);

  m_server.reply("GET", "/policy.json", norvala::testing::Reply::json(200, R"({"payload":"{}"})"));
  EXPECT_EQ(policy_fetch(state()).error(), "Нет подписи");
  // Neither failed fetch has touched the stored policy.
  EXPECT_EQ(policy_status(state())["version"], 1);
}

}  // namespace
}  // namespace norvala::policy
