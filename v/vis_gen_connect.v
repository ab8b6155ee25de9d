// Networks that wire and build themselves when instanced. An hconnect module offers its object
// "offer_name" under the names of "offer" and links it to the accept object ("accept_name") of
// the first candidate up the hierarchy whose "accept" patterns match ("*" any name, "!" a name
// excluded; "<stop>" ends the search): the offer refers to the accept object ("direction" 0) or
// is listed in it, in the order of "order". Candidates carry the property hconnect = 1,
// containers to search inside hconnect = 2. An instancer instances "Group" while "Value" is 1
// ("active" 0: never, 2: instance only).
library GMOD {
   group hconnect {
      int accepted = 0;
      string offer;
      string offer_name;
      int direction = 0;
      int skip_levels = 0;
      omethod+notify_inst connect = "GMODhconnect_inst";
      omethod+notify_deinst disconnect = "GMODhconnect_inst";
   };
   group instancer {
      group &Group;
      int Value = 1;
      int active = 1;
      omethod+notify_inst update(.Value, .active) = "GMODinstancer";
   };
};
