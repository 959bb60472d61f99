// Texts of the "reports" namespace.
export default {
  title: "报告",
  subtitle: "本地记录的营销活动提交结果、收件人结果、周期运行和 Meta 错误。",
  empty: "暂无报告",
  emptyHelp: "营销活动发送后，报告将显示在这里。",
  accepted: "已接受",
  failed: "失败",
};
