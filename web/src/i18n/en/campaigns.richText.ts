// Texts of the "campaigns.richText" namespace.
export default {
  bold: "Bold",
  italic: "Italic",
  strike: "Strikethrough",
  monospace: "Monospace",
};
