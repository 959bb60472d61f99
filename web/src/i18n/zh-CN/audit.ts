// Texts of the "audit" namespace.
export default {
  title: "审计记录",
  subtitle: "查看并导出保存在这台电脑上、已脱敏的安全与业务事件。",
};
