// Timeline pages of a contact with a long history, and tag pages with usage
// counts over a large contact book.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "application/core/app_state.h"
#include "application/collections/collections_service.h"
#include "application/contacts/contact_service.h"
#include "application/timeline/timeline_service.h"
#include "common/uuid.h"
#include "infrastructure/database/open_database.h"
#include "infrastructure/secure_storage/memory_secret_store.h"

namespace {

constexpr int64_t kNow = 1'765'000'000'000;

// Owns a scratch folder with a fresh database and an AppState over it whose ManualClock stays at
// kNow; the destructor drops the state before deleting the folder.
struct Workspace {
  std::filesystem::path dir;
  std::unique_ptr<AppState> state;

  Workspace() {
    dir = std::filesystem::temp_directory_path() / ("parlivo-bench-" + new_uuid_v7());
    std::filesystem::create_directories(dir);
    auto conn = open_database((dir / "parlivo.db").string(), kNow);
    if (!conn.ok()) throw std::runtime_error("database did not open: " + conn.error().display());
    AppPaths paths{dir, dir, dir};
    state = std::make_unique<AppState>(std::move(conn).value(), std::make_shared<ManualClock>(kNow),
                                       std::make_shared<MemorySecretStore>(), nullptr, paths);
  }
  ~Workspace() {
    state.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // The raw connection, reached without db.with; the fixtures and BM_AddAllMatchingToTag use it
  // for their own writes outside timed sections.
  Connection& conn() { return state->db.connection_unlocked(); }
};

// created_at is kNow - i, so higher i is older; deleted_at is kNow only for trashed contacts and
// NULL otherwise.
void add_contact(Connection& c, const std::string& id, int64_t i, bool trashed) {
  c.execute(
      "INSERT INTO contacts(id, workspace_id, display_name, created_at, updated_at, deleted_at) "
      "VALUES(?1, 'local', ?2, ?3, ?3, ?4)",
      id, "Contact " + std::to_string(i), kNow - i, trashed ? std::optional<int64_t>(kNow) : std::nullopt);
}

// One contact with 20,000 events: 8,000 notes, 8,000 audit rows, 3,000 consent
// records and 1,000 campaign deliveries, among 2,000 other contacts with a few each.
Workspace& timeline_workspace() {
  // Built on first use and kept for the rest of the process, so both timeline benchmarks share one
  // fixture and only the first pays to build it.
  static Workspace* w = [] {
    auto* ws = new Workspace();
    Connection& c = ws->conn();
    Transaction tx(c);
    c.execute("INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, "
              "created_at, updated_at) VALUES('acc', 'local', 'Main', 'meta_cloud', 'connected', 1, 1)");
    add_contact(c, "target", 0, false);
    for (int i = 1; i <= 2000; ++i) add_contact(c, "other-" + std::to_string(i), i, false);
    auto note = c.prepare(
        "INSERT INTO notes(id, workspace_id, entity_type, entity_id, note_type, body, is_pinned, created_at, "
        "updated_at) VALUES(?1, 'local', 'contact', ?2, 'general', 'Followed up about the order', 0, ?3, ?3)");
    auto audit = c.prepare(
        "INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, occurred_at) "
        "VALUES(?1, 'local', 'contact.updated', 'contact', ?2, 'local_user', ?3)");
    auto consent = c.prepare(
        "INSERT INTO consent_records(id, contact_id, account_id, normalized_destination, state, source, recorded_at) "
        "VALUES(?1, ?2, 'acc', '+60111', 'opted_in', 'manual', ?3)");
    auto campaign = c.prepare(
        "INSERT INTO campaigns(id, workspace_id, account_id, name, status, created_at, updated_at) "
        "VALUES(?1, 'local', 'acc', ?1, 'completed', ?2, ?2)");
    auto recipient = c.prepare(
        "INSERT INTO campaign_recipients(id, campaign_id, contact_id, destination_normalized, consent_snapshot, "
        "status, sent_at) VALUES(?1, ?2, ?3, ?4, 'opted_in', 'sent', ?5)");
    auto run = [](Statement& st, auto... args) {
      st.reset();
      st.bind_all(args...);
      st.run();
    };
    // For the target, kNow minus the time is 0 mod 1000 for notes, 1 for audit rows, 2 for consent
    // records and 3 for deliveries, so no two of its events share a timestamp.
    for (int i = 0; i < 8000; ++i) {
      run(note, new_uuid_v7(), std::string("target"), kNow - i * 1000);
      run(audit, new_uuid_v7(), std::string("target"), kNow - i * 1000 - 1);
    }
    for (int i = 0; i < 3000; ++i) run(consent, new_uuid_v7(), std::string("target"), kNow - i * 2000 - 2);
    for (int i = 0; i < 1000; ++i) {
      std::string camp = "camp-" + std::to_string(i);
      run(campaign, camp, kNow - i * 5000);
      // Each campaign reaches the target plus three others: i = 0 sends to other-2, other-3 and
      // other-4 at +60121 to +60123.
      run(recipient, new_uuid_v7(), camp, std::string("target"), std::string("+60111"), kNow - i * 5000 - 3);
      for (int k = 1; k <= 3; ++k)
        run(recipient, new_uuid_v7(), camp, "other-" + std::to_string((i * 3 + k) % 2000 + 1),
            "+6012" + std::to_string(i * 3 + k), kNow - i * 5000 - 3);
    }
    // The other 2,000 contacts get 5 notes and 5 audit rows each, so the target's 20,000 events
    // sit among 20,000 rows belonging to others.
    for (int i = 1; i <= 2000; ++i)
      for (int k = 0; k < 5; ++k) {
        run(note, new_uuid_v7(), "other-" + std::to_string(i), kNow - k * 7000);
        run(audit, new_uuid_v7(), "other-" + std::to_string(i), kNow - k * 7000);
      }
    tx.commit();
    // Statistics are gathered after the commit, so the planner sees the fixture's real row counts.
    c.exec("ANALYZE");
    return ws;
  }();
  return *w;
}

TimelineQuery first_page() {
  TimelineQuery q;
  q.entity_type = "contact";
  q.entity_id = "target";
  q.filter = "all";
  // Page size 30; the benchmarks below treat any other row count as a failure.
  q.limit = 30;
  return q;
}

void BM_TimelineFirstPage(benchmark::State& st) {
  Workspace& w = timeline_workspace();
  TimelineService svc{*w.state};
  for (auto _ : st) {
    auto page = svc.list(first_page());
    if (!page.ok() || page->data.size() != 30) st.SkipWithError("timeline page failed");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_TimelineFirstPage)->Unit(benchmark::kMicrosecond);

void BM_TimelineTenthPage(benchmark::State& st) {
  Workspace& w = timeline_workspace();
  TimelineService svc{*w.state};
  TimelineQuery q = first_page();
  // Nine pages are read untimed, each handing its next cursor (occurred_at and id) to the
  // following query, so the timed loop reads rows 271 to 300.
  for (int i = 0; i < 9; ++i) {
    auto page = svc.list(q);
    q.before_occurred_at = page->next_before_occurred_at;
    q.before_id = page->next_before_id;
  }
  for (auto _ : st) {
    auto page = svc.list(q);
    if (!page.ok() || page->data.size() != 30) st.SkipWithError("timeline page failed");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_TimelineTenthPage)->Unit(benchmark::kMicrosecond);

// 200 tags over 100,000 contacts; every contact carries three tags and one in
// twenty is in the trash.
Workspace& tags_workspace() {
  // Built once in the same way as timeline_workspace and shared by every tag and contact-list
  // benchmark.
  static Workspace* w = [] {
    auto* ws = new Workspace();
    Connection& c = ws->conn();
    Transaction tx(c);
    auto tag = c.prepare("INSERT INTO tags(id, workspace_id, name, created_at) VALUES(?1, 'local', ?2, ?3)");
    for (int t = 0; t < 200; ++t) {
      tag.reset();
      tag.bind_all("tag-" + std::to_string(t), "Tag " + std::to_string(t), kNow);
      tag.run();
    }
    auto member = c.prepare("INSERT INTO contact_tags(contact_id, tag_id, created_at) VALUES(?1, ?2, ?3)");
    for (int i = 0; i < 100000; ++i) {
      std::string id = "contact-" + std::to_string(i);
      // Every 20th contact (i % 20 == 0) is in the trash: 5,000 of the 100,000.
      add_contact(c, id, i, i % 20 == 0);
      for (int k = 0; k < 3; ++k) {
        member.reset();
        // Tags (7i + 61k) mod 200 for k = 0, 1, 2 are always three different tags: i = 0 gets
        // tag-0, tag-61 and tag-122, and i = 1 gets tag-7, tag-68 and tag-129. Because 7 is
        // invertible mod 200, each k reaches a given tag for one residue of i mod 200, so every
        // tag, tag-17 included, has 3 × 500 = 1,500 members.
        member.bind_all(id, "tag-" + std::to_string((i * 7 + k * 61) % 200), kNow);
        member.run();
      }
    }
    tx.commit();
    c.exec("ANALYZE");
    return ws;
  }();
  return *w;
}

void BM_ListTags(benchmark::State& st) {
  Workspace& w = tags_workspace();
  CollectionsService svc{*w.state};
  CollectionQuery q;
  q.page_size = st.range(0);
  q.page = st.range(1);
  for (auto _ : st) {
    auto page = svc.list_tags(q);
    // The total stays 200 because BM_AddAllMatchingToTag deletes every tag it creates.
    if (!page.ok() || page->total != 200) st.SkipWithError("tag page failed");
    benchmark::DoNotOptimize(page);
  }
}
// The arguments are page size and page: page 1 of 25, page 4 of 50 (rows 151 to 200) and page 2 of
// 100 (rows 101 to 200).
BENCHMARK(BM_ListTags)->Args({25, 1})->Args({50, 4})->Args({100, 2})->Unit(benchmark::kMillisecond);

void BM_ListTagContacts(benchmark::State& st) {
  Workspace& w = tags_workspace();
  CollectionsService svc{*w.state};
  CollectionContactsQuery q{"tag-17", "", 1, 100};
  for (auto _ : st) {
    auto page = svc.list_tag_contacts(q);
    if (!page.ok()) st.SkipWithError("member page failed");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListTagContacts)->Unit(benchmark::kMillisecond);

void BM_ListTagContactsSearch(benchmark::State& st) {
  Workspace& w = tags_workspace();
  CollectionsService svc{*w.state};
  // A name piece, then a phone piece: the member search reads each member's phones.
  CollectionContactsQuery q{"tag-17", st.range(0) == 0 ? "Contact 99" : "60123", 1, 50};
  for (auto _ : st) {
    auto page = svc.list_tag_contacts(q);
    if (!page.ok()) st.SkipWithError("member search failed");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListTagContactsSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The tag dialog's available list: active contacts that do not carry the tag.
void BM_ListContactsWithoutTag(benchmark::State& st) {
  Workspace& w = tags_workspace();
  contacts::ContactService svc(*w.state);
  contacts::ContactQuery q;
  q.lifecycle_state = "active";
  q.sort = "name_asc";
  q.without_tag_id = "tag-17";
  // range(0) is the page and range(1) switches the name search on; page 100 of 50 starts at row
  // 4,951 of the contacts without tag-17.
  q.page = static_cast<uint32_t>(st.range(0));
  q.page_size = 50;
  if (st.range(1) == 1) q.search = "Contact 99";
  for (auto _ : st) {
    auto page = svc.list_contacts(q);
    if (!page.ok() || page->total == 0) st.SkipWithError("contact page failed");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListContactsWithoutTag)->Args({1, 0})->Args({100, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

// "Add all matching" with an empty search: every active contact into a new tag (in batches; see
// tags_add_matching_bench for the whole book beside saves and the SQLite reference).
void BM_AddAllMatchingToTag(benchmark::State& st) {
  Workspace& w = tags_workspace();
  CollectionsService svc{*w.state};
  int round = 0;
  for (auto _ : st) {
    // Timing is paused while the tag is created and later deleted, so only the add is measured; a
    // new tag each round keeps affected above zero.
    st.PauseTiming();
    std::string tag = "bulk-" + std::to_string(round++);
    w.conn().execute("INSERT INTO tags(id, workspace_id, name, created_at) VALUES(?1, 'local', ?1, ?2)", tag, kNow);
    st.ResumeTiming();
    // Arg 0 uses an empty search, arg 1 the name piece "Contact 99".
    auto added = svc.add_matching_contacts_to_tag({tag, st.range(0) == 0 ? "" : "Contact 99", true});
    if (!added.ok() || added->affected == 0) st.SkipWithError("add all matching failed");
    st.PauseTiming();
    w.conn().execute("DELETE FROM tags WHERE id = ?1", tag);
    st.ResumeTiming();
  }
}
// Fixed at three iterations because an empty-search round may write a membership for each of the
// 95,000 contacts not in the trash.
BENCHMARK(BM_AddAllMatchingToTag)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
