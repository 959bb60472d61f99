// Texts of the "campaigns.richText" namespace.
export default {
  bold: "粗体",
  italic: "斜体",
  strike: "删除线",
  monospace: "等宽",
};
