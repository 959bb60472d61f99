// Texts of the "accessibility" namespace.
export default {
  skipToContent: "跳到主要内容",
};
