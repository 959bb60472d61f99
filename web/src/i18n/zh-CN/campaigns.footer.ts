// Texts of the "campaigns.footer" namespace.
export default {
  title: "页脚",
  text: "页脚文本",
  placeholder: "回复 STOP 退订",
};
