// Texts of the "campaigns.footer" namespace.
export default {
  title: "Footer",
  text: "Footer text",
  placeholder: "Reply STOP to opt out",
};
