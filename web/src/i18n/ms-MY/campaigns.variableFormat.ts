// Texts of the "campaigns.variableFormat" namespace.
export default {
  numbered: "Nombor — {{1}}, {{2}}",
  named: "Nama — {{customer_name}}",
};
