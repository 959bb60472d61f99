// Texts of the "accounts" namespace.
export default {
  intro: "管理本地消息账户记录、连接状态、功能、恢复与诊断。",
  empty: "尚无消息账户",
  emptyDetail: "添加 WhatsApp Business 账户即可开始发送已批准的模板。",
  noActiveAccount: "无消息账户",
  switchAccount: "切换消息账户",
  stateNotConfigured: "未配置",
  stateConnecting: "正在连接",
  stateConnected: "已连接",
  stateDisconnected: "已断开",
  stateReconnecting: "正在重新连接",
  stateExpired: "身份验证已过期",
  stateError: "需要处理",
};
