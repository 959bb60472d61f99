// Texts of the "campaigns" namespace.
export default {
  title: "营销活动",
  subtitle: "基于同意的安全群发消息，提供收件人预览和持久化任务。",
  empty: "暂无营销活动",
  emptyDetail: "创建营销活动，向联系人发送已批准的模板。",
};
