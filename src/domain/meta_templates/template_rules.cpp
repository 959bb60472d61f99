/*
 * Checks three kinds of WhatsApp template identity: language codes against a fixed list, template
 * names by length and character set, and Meta ids by length and digits. Each check is stateless
 * and independent of the others.
 */
#include "domain/meta_templates/template_rules.h"

#include <algorithm>
#include <array>

#include "common/unicode_text.h"

namespace meta_templates {

namespace {
// Searched linearly with exact, case-sensitive comparison, so "en_us" or "EN_US" is refused while
// "en_US" passes.
constexpr std::array<std::string_view, 111> kLanguages = {
    "af",    "sq",    "ar",    "ar_EG", "ar_AE", "ar_LB", "ar_MA", "ar_QA", "az",    "be_BY", "bn",    "bn_IN",
    "bg",    "ca",    "zh_CN", "zh_HK", "zh_TW", "hr",    "cs",    "da",    "prs_AF", "nl",   "nl_BE", "en",
    "en_GB", "en_US", "en_AE", "en_AU", "en_CA", "en_GH", "en_IE", "en_IN", "en_JM", "en_MY", "en_NZ", "en_QA",
    "en_SG", "en_UG", "en_ZA", "et",    "fil",   "fi",    "fr",    "fr_BE", "fr_CA", "fr_CH", "fr_CI", "fr_MA",
    "ka",    "de",    "de_AT", "de_CH", "el",    "gu",    "ha",    "he",    "hi",    "hu",    "id",    "ga",
    "it",    "ja",    "kn",    "kk",    "rw_RW", "ko",    "ky_KG", "lo",    "lv",    "lt",    "mk",    "ms",
    "ml",    "mr",    "nb",    "ps_AF", "fa",    "pl",    "pt_BR", "pt_PT", "pa",    "ro",    "ru",    "sr",
    "si_LK", "sk",    "sl",    "es",    "es_AR", "es_CL", "es_CO", "es_CR", "es_DO", "es_EC", "es_HN", "es_MX",
    "es_PA", "es_PE", "es_ES", "es_UY", "sw",    "sv",    "ta",    "te",    "th",    "tr",    "uk",    "ur",
    "uz",    "vi",    "zu"};
}  // namespace

bool is_supported_meta_template_language(std::string_view code) {
  auto t = trim_unicode_view(code);
  return std::find(kLanguages.begin(), kLanguages.end(), t) != kLanguages.end();
}

bool is_valid_meta_template_name(std::string_view name) {
  auto t = trim_unicode_view(name);
  // The 512 limit counts bytes after trimming; "Order_1" fails on the capital letter, while
  // "order_1" passes.
  if (t.empty() || t.size() > 512) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool is_meta_id(std::string_view id) {
  // Unlike the other two checks, this one does not trim, so " 12345" fails; "12345" passes and
  // "1234" is one digit too short.
  if (id.size() < 5 || id.size() > 32) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace meta_templates
