// Texts of the "nav" namespace.
export default {
  dashboard: "仪表板",
  crm: "客户管理",
  waAccounts: "账户",
  contacts: "联系人",
  tags: "标签",
  marketing: "营销",
  campaigns: "营销活动",
  occasions: "纪念日",
  reports: "报告",
  consent: "同意与屏蔽",
  templates: "模板",
  tools: "工具",
  settings: "设置",
  primaryNavigation: "主导航",
  mobileNavigation: "紧凑导航",
  closeMenu: "关闭菜单",
};
