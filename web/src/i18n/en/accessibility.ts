// Texts of the "accessibility" namespace.
export default {
  skipToContent: "Skip to main content",
};
