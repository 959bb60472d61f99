// Texts of the "accessibility" namespace.
export default {
  skipToContent: "Langkau ke kandungan utama",
};
