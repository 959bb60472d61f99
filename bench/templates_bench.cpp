// Message templates: the list with a text search over 50,000 templates, and
// the preview of a 10,000-character body with 50 placeholders (with smaller
// bodies beside it, and a body made only of unclosed "{{ ", to show the
// rendering stays linear).
#include <benchmark/benchmark.h>

#include <memory>

#include "application/templates/template_service.h"
#include "common/uuid.h"
#include "infrastructure/database/open_database.h"
#include "support/bench_db.h"

namespace {

constexpr int kTemplates = 50'000;
constexpr int64_t kStart = 1'700'000'000'000;

struct Library {
  BenchDir dir;
  std::unique_ptr<AppState> state;
  std::string contact_id;

  Library() {
    // The clock starts one second after the newest template's time (kStart + 49,999 s), and the
    // same value is passed to open_database.
    auto clock = std::make_shared<ManualClock>(kStart + int64_t{kTemplates} * 1000);
    auto conn = open_database((dir.path / "parlivo.db").string(), clock->now_ms());
    if (!conn.ok()) throw std::runtime_error(conn.error().display());
    state = std::make_unique<AppState>(std::move(conn).value(), clock, nullptr, nullptr,
                                       AppPaths{dir.path, dir.path, dir.path});
    const char* categories[] = {"Greeting", "Sales", "Reminder", "Support", "Birthday"};
    const char* words[] = {"order", "delivery", "holiday", "invoice", "welcome", "promo", "payment", "thanks"};
    contact_id = new_uuid_v7();
    auto filled = state->db.with([&](Connection& c) {
      Transaction tx(c);
      Statement ins = c.prepare(
          "INSERT INTO message_templates(id,workspace_id,name,category,body,missing_value_behavior,variables_json,"
          "created_at,updated_at) VALUES(?1,'local',?2,?3,?4,'block','[\"first_name\"]',?5,?5)");
      for (int i = 0; i < kTemplates; ++i) {
        // i = 0 gives "Hello {{first_name}}, about your order number 0. Reply STOP to opt out.";
        // the word (i % 8) and the category (i % 5) cycle independently.
        std::string body = "Hello {{first_name}}, about your " + std::string(words[i % 8]) + " number " +
                           std::to_string(i) + ". Reply STOP to opt out.";
        ins.bind_all(new_uuid_v7(), "template_" + std::to_string(i), categories[i % 5], body,
                     kStart + static_cast<int64_t>(i) * 1000);
        ins.run();
        // Reset after each run so the next iteration can rebind the same statement.
        ins.reset();
      }
      // The contact BM_Preview passes as contact_id, with first_name Lina.
      c.execute(
          "INSERT INTO contacts(id,workspace_id,first_name,last_name,display_name,consent_state,created_at,updated_at) "
          "VALUES(?1,'local','Lina','Tan','Lina Tan','opted_in',1,1)",
          contact_id);
      tx.commit();
      c.exec("ANALYZE");
    });
    if (!filled.ok()) throw std::runtime_error(filled.error().display());
    // Warm the read connection and its page cache so the first case is not
    // measured cold.
    (void)TemplateService::list(*state, ReplyTemplateQuery{.kind = "template", .page_size = 25});
  }
};

Library& library() {
  // A function-local static: the 50,000-row library is built once, by whichever benchmark runs
  // first, and shared by all of them.
  static Library l;
  return l;
}

void run_list(benchmark::State& st, ReplyTemplateQuery q) {
  Library& l = library();
  // Every case lists templates only, whatever kind the caller set.
  q.kind = "template";
  for (auto _ : st) {
    auto page = TemplateService::list(*l.state, q);
    if (!page.ok()) return st.SkipWithError(page.error().display().c_str());
    benchmark::DoNotOptimize(page.value().total);
  }
}

void BM_ListFirstPage(benchmark::State& st) { run_list(st, ReplyTemplateQuery{.page_size = 25}); }
BENCHMARK(BM_ListFirstPage)->Unit(benchmark::kMillisecond);

void BM_ListSearchCommonWord(benchmark::State& st) {
  run_list(st, ReplyTemplateQuery{.search = "holiday", .page_size = 25});
}
BENCHMARK(BM_ListSearchCommonWord)->Unit(benchmark::kMillisecond);

void BM_ListSearchRareText(benchmark::State& st) {
  // Because i stays below 50,000, "number 49999" occurs in only one body, that of template 49999.
  run_list(st, ReplyTemplateQuery{.search = "number 49999", .page_size = 25});
}
BENCHMARK(BM_ListSearchRareText)->Unit(benchmark::kMillisecond);

void BM_ListSearchWithCategoryDeepPage(benchmark::State& st) {
  // "order" appears only in bodies with i % 8 == 0 and Greeting only for i % 5 == 0, so at most
  // 1,250 templates (every 40th) have both; page 100 of 50 starts at row 4,951, past all of them.
  run_list(st, ReplyTemplateQuery{.search = "order", .category = "greeting", .page = 100, .page_size = 50});
}
BENCHMARK(BM_ListSearchWithCategoryDeepPage)->Unit(benchmark::kMillisecond);

// A body of `chars` characters with one placeholder every chars/50 characters.
std::string body_with_placeholders(size_t chars) {
  const std::string ph = "{{first_name}}";
  // Each round is one placeholder padded with x up to step characters, so step must be at least
  // 14. chars = 1250 gives step 25: 50 rounds of 14 + 11 characters, exactly 1,250, with no y
  // tail.
  size_t step = chars / 50;
  std::string body;
  while (body.size() + step <= chars) {
    body += ph;
    body.append(step - ph.size(), 'x');
  }
  // Tops the body up to exactly chars when chars is not a multiple of 50.
  body.append(chars - body.size(), 'y');
  return body;
}

void BM_Preview(benchmark::State& st) {
  Library& l = library();
  PreviewReplyTemplateInput in;
  in.body = body_with_placeholders(static_cast<size_t>(st.range(0)));
  in.missing_value_behavior = "block";
  in.contact_id = l.contact_id;
  for (auto _ : st) {
    auto p = TemplateService::preview(*l.state, in);
    if (!p.ok()) return st.SkipWithError(p.error().display().c_str());
    benchmark::DoNotOptimize(p.value().rendered_text.size());
  }
  // The body length is reported as N so the oN fit relates time to characters.
  st.SetComplexityN(st.range(0));
}
// Multiplier 2 runs 1,250, 2,500, 5,000 and 10,000 characters, each body holding 50 placeholders.
BENCHMARK(BM_Preview)->RangeMultiplier(2)->Range(1250, 10000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

void BM_PreviewUnclosedBraces(benchmark::State& st) {
  Library& l = library();
  PreviewReplyTemplateInput in;
  // 3,333 repetitions make a 9,999-character body of openings that never close.
  for (int i = 0; i < 3333; ++i) in.body += "{{ ";
  in.missing_value_behavior = "keep";
  (void)l;
  for (auto _ : st) {
    auto p = TemplateService::preview(*l.state, in);
    // Only ok() is consumed, so an error result is still timed rather than skipped.
    benchmark::DoNotOptimize(p.ok());
  }
}
BENCHMARK(BM_PreviewUnclosedBraces)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
