// Texts of the "campaigns.variableFormat" namespace.
export default {
  numbered: "数字 — {{1}}、{{2}}",
  named: "名称 — {{customer_name}}",
};
