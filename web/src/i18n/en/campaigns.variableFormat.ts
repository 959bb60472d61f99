// Texts of the "campaigns.variableFormat" namespace.
export default {
  numbered: "Number — {{1}}, {{2}}",
  named: "Name — {{customer_name}}",
};
