// Texts of the "collections" namespace.
export default {
  subtitle: "将联系人整理为可重复使用的营销受众。",
  empty: "暂无标签",
  emptyDetail: "创建标签，将联系人分组用于营销活动。",
};
