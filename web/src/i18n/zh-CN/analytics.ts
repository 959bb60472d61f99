// Texts of the "analytics" namespace.
export default {
  refresh: "刷新",
  loadError: "无法加载本地分析数据。您的原始数据未被更改。",
  loading: "正在加载已索引的本地分析数据…",
  failures: "发送失败",
  outboundAcknowledged: "已确认送出",
};
