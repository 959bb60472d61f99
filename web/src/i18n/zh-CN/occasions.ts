// Texts of the "occasions" namespace.
export default {
  title: "纪念日",
  subtitle: "为生日、周年纪念日和自定义日期变量安排个性化 WhatsApp 消息。",
  empty: "暂无纪念日规则",
  emptyHelp: "创建纪念日规则，在联系人的特别日子向其问候。",
};
