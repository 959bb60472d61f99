// Texts of the "about" namespace.
export default {
  productLabel: "本地优先的桌面软件",
  title: "关于 Parlivo",
  introduction: "Parlivo 是一款桌面客户管理与营销工作区，可在一个本地优先的应用中管理联系人、经 Meta 批准的 WhatsApp 模板、多个账户、报告和定时纪念日消息。",
  ownership: "产品归属",
  ownershipNotice: "Parlivo 由 Tolvane 开发并拥有。保留所有权利。",
  supportTitle: "帮助与反馈",
  supportDetail: "获取帮助、阅读产品指南或发送反馈。",
  whatsappSupport: "WhatsApp 支持",
  whatsappSupportDetail: "与 Tolvane 支持团队聊天",
  userGuide: "用户指南",
  userGuideDetail: "阅读 Parlivo 设置与使用指南",
  feedback: "反馈",
  feedbackDetail: "提交问题、建议或故障",
  linkError: "无法打开链接。请重试。",
};
