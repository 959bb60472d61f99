// Texts of the "templates" namespace.
export default {
  title: "模板",
  variables: "变量按联系人逐一填充，缺少值时将阻止发送。",
  empty: "暂无模板",
  emptyDetail: "创建模板，或从 Meta 同步已批准的模板。",
  "status.reviewed": "已审核",
};
