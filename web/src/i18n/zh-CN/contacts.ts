// Texts of the "contacts" namespace.
export default {
  title: "联系人",
  pageDetail: "管理、筛选联系人，并为 WhatsApp 营销活动做好准备。",
  empty: "暂无联系人",
  emptyDetail: "添加联系人或导入文件，开始建立您的名单。",
};
