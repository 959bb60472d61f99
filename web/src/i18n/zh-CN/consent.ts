// Texts of the "consent" namespace.
export default {
  title: "同意与屏蔽",
  subtitle: "保留可审计的许可历史，并在发送前拦截不安全的消息。",
  noHistory: "暂无同意记录",
  historyHelp: "同意记录会在登记后显示在这里。",
};
