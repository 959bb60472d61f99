// Texts of the "campaigns" namespace.
export default {
  title: "营销活动",
  subtitle: "基于同意的安全群发消息，提供收件人预览和持久化任务。",
  empty: "暂无营销活动",
  emptyDetail: "创建营销活动，向联系人发送已批准的模板。",
  variableFormat: "变量类型",
  variableFormatHelp: "请选择与提交给 Meta 时相同的变量格式。",
  attachment: "可重复使用的附件",
  noAttachment: "无附件",
  metaTemplateAttachmentHelp: "请选择已批准模板所用的确切图片、视频或文档标题媒体。",
  metaTemplateParametersHelp: "每个已批准的 Meta 变量都必须映射到 CRM 值或固定文本。数字变量按位置使用；名称变量会发送其小写参数名。",
  addVariable: "添加变量",
  richText: "WhatsApp 文本格式",
  templateVariable: "模板变量",
  valueSource: "CRM 字段",
};
